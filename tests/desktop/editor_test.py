"""The Velloro window used as a person would, through the accessibility bus:
an MP3 is opened from the command line, a new title typed into the Title
field and Save pressed; then an artist is typed, copied with "Same as
artist", and the window closed with its own Close button, which asks about
the unsaved change; Yes saves it. The file then carries all three for an
independent reader (mutagen).

  dbus-run-session -- xvfb-run -a /usr/bin/python3 editor_test.py VELLORO CORPUS_DIR
"""

import os
import shutil
import sys
import tempfile

import mutagen

import atspi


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
            title = atspi.find(program.application, name="Title", role="text")
            atspi.set_text(title, "Typed Through AT-SPI")
            atspi.wait_for("the title to read back", lambda: atspi.text_of(title) == "Typed Through AT-SPI", timeout=10)
            atspi.press(atspi.find(program.application, name="Save", role="push button"))
            atspi.wait_for("the save to reach the file",
                           lambda: (mutagen.File(song, easy=True) or {}).get("title") == ["Typed Through AT-SPI"],
                           timeout=10)
            # An edit left unsaved: closing asks, and Yes saves before the
            # program ends. The artist is typed, the album artist copied from
            # it with "Same as artist".
            artist = atspi.find(program.application, name="Artist", role="text")
            atspi.set_text(artist, "Someone New")
            atspi.press(atspi.find(program.application, name="Same as artist", role="push button"))
            album_artist = atspi.find(program.application, name="Album artist", role="text")
            atspi.wait_for("the album artist to follow", lambda: atspi.text_of(album_artist) == "Someone New",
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
    print("editor: a title typed through AT-SPI was saved with Save; an artist and Same as artist were saved by "
          "answering Yes to the close question")

if __name__ == "__main__":
    main()
