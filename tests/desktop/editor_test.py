"""The Velloro window used as a person would, through the accessibility bus:
an MP3 is opened from the command line, a new title typed into the Title
field, taken back with Ctrl+Z (the field shows the old title and Save has
nothing to save), made again with Ctrl+Y, and saved with Save. Then the
keyboard alone: Tab walks through the window and every control it reaches
says it has the focus. Then an artist is typed, copied with "Same as
artist", taken back and made again with the Undo and Redo buttons, and the
window closed with its own Close button, which asks about the unsaved
change; Yes saves it. The file then carries all three for an independent
reader (mutagen).

  dbus-run-session -- xvfb-run -a /usr/bin/python3 editor_test.py VELLORO CORPUS_DIR
"""

import os
import shutil
import sys
import tempfile

import mutagen

import atspi


KEY_TAB = 0xFF09
KEY_Y = 0x79
KEY_Z = 0x7A


def walk_with_tab(app, start):
    """Tab from start through the window until the focus comes back to it:
    every control the focus reaches says so (focused, focusable), and the
    walk passes the kinds of controls the window is made of."""
    seen = []
    previous = start
    for _ in range(80):
        atspi.key_press(KEY_TAB)
        now = atspi.wait_for("the focus to move on from %s %r" % (previous.getRoleName(), previous.name),
                             lambda: _moved(app, previous), timeout=10)
        states = now.getState()
        if not states.contains(atspi.pyatspi.STATE_FOCUSABLE):
            raise atspi.DesktopTestError("%s %r has the focus but is not focusable" % (now.getRoleName(), now.name))
        if not now.name:
            raise atspi.DesktopTestError("a %s without a name has the focus" % now.getRoleName())
        if now == start:
            break
        seen.append((now.getRoleName(), now.name))
        previous = now
    else:
        raise atspi.DesktopTestError("Tab never came back to the title; it went through %s" % seen)
    for wanted in (("push button", "Open..."), ("push button", "Reload"), ("push button", "Undo"),
                   ("text", "Artist"), ("text", "Year"), ("push button", "Same as artist"),
                   ("push button", "Add new artwork")):
        if wanted not in seen:
            raise atspi.DesktopTestError("Tab did not reach %s %r; it went through %s" % (wanted + (seen,)))
    print("editor: Tab went through %d controls, each reporting the focus: %s" %
          (len(seen), ", ".join("%s %r" % item for item in seen)))


def _moved(app, previous):
    node = atspi.focused(app)
    return node if node is not None and node != previous else None


def main():
    velloro, corpus = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory(prefix="velloro-desktop-") as home:
        song = os.path.join(home, "song.mp3")
        shutil.copyfile(os.path.join(corpus, "mutagen", "silence-44-s.mp3"), song)
        os.chmod(song, 0o644)
        # Settings and the update check stay inside the test's own folder.
        env = {"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, "config"), "APPDATA": os.path.join(home, "config"),
               "VELLORO_REGISTRY_USER": os.path.join(home, "registry.store"), "VELLORO_UPDATE_ENDPOINT": ""}
        with atspi.Program([velloro, song], "Velloro", env=env) as program:
            app = program.application
            title = atspi.find(app, name="Title", role="text")
            save = atspi.find(app, name="Save", role="push button")
            old_title = atspi.text_of(title)
            atspi.grab_focus(title)
            atspi.wait_for("the title to take the focus", lambda: atspi.is_focused(title), timeout=10)
            atspi.set_text(title, "Typed Through AT-SPI")
            atspi.wait_for("the title to read back", lambda: atspi.text_of(title) == "Typed Through AT-SPI", timeout=10)
            atspi.wait_for("Save to have something to save", lambda: atspi.is_enabled(save), timeout=10)
            # Ctrl+Z takes the typing back, Ctrl+Y makes it again.
            atspi.key_press(KEY_Z, atspi.CONTROL)
            atspi.wait_for("Ctrl+Z to show the old title", lambda: atspi.text_of(title) == old_title, timeout=10)
            atspi.wait_for("Save to have nothing to save", lambda: not atspi.is_enabled(save), timeout=10)
            atspi.key_press(KEY_Y, atspi.CONTROL)
            atspi.wait_for("Ctrl+Y to show the new title again",
                           lambda: atspi.text_of(title) == "Typed Through AT-SPI", timeout=10)
            atspi.wait_for("Save to have something to save again", lambda: atspi.is_enabled(save), timeout=10)
            atspi.press(save)
            atspi.wait_for("the save to reach the file",
                           lambda: (mutagen.File(song, easy=True) or {}).get("title") == ["Typed Through AT-SPI"],
                           timeout=10)
            walk_with_tab(app, title)
            # An edit left unsaved: closing asks, and Yes saves before the
            # program ends. The artist is typed, the album artist copied from
            # it with "Same as artist"; the Undo and Redo buttons take the copy
            # back and make it again.
            artist = atspi.find(app, name="Artist", role="text")
            atspi.set_text(artist, "Someone New")
            atspi.press(atspi.find(app, name="Same as artist", role="push button"))
            album_artist = atspi.find(app, name="Album artist", role="text")
            atspi.wait_for("the album artist to follow", lambda: atspi.text_of(album_artist) == "Someone New",
                           timeout=10)
            old_album_artist = ""
            atspi.press(atspi.find(app, name="Undo", role="push button"))
            atspi.wait_for("Undo to take the copy back",
                           lambda: atspi.text_of(album_artist) == old_album_artist, timeout=10)
            atspi.press(atspi.find(app, name="Redo", role="push button"))
            atspi.wait_for("Redo to make the copy again", lambda: atspi.text_of(album_artist) == "Someone New",
                           timeout=10)
            atspi.press(atspi.find(program.application, name="Close", role="push button"))
            question = atspi.find(program.application, name="Unsaved changes", role="dialog", timeout=15)
            atspi.press(atspi.find(question, name="Yes", role="push button"))
            atspi.wait_for("the program to end", lambda: program.process.poll() is not None, timeout=15)
            if program.process.returncode != 0:
                raise atspi.DesktopTestError("velloro ended with exit code %s" % program.process.returncode)
        tags = mutagen.File(song, easy=True)
        for key, value in (("title", "Typed Through AT-SPI"), ("artist", "Someone New"),
                           ("albumartist", "Someone New")):
            if tags.get(key) != [value]:
                raise atspi.DesktopTestError("the file's %s is %r" % (key, tags.get(key)))
    print("editor: a title typed through AT-SPI, taken back with Ctrl+Z and made again with Ctrl+Y, was saved with "
          "Save; an artist and Same as artist, taken back and made again with Undo and Redo, were saved by answering "
          "Yes to the close question")

if __name__ == "__main__":
    main()
