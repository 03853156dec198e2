"""The Velloro window used as a person would, through the accessibility bus:
an MP3 is opened from the command line, a new title typed into the Title
field, Save pressed and the window closed with its own Close button; the
file then carries the new title for an independent reader (mutagen).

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
            # Saved: closing asks nothing and the program ends by itself.
            atspi.press(atspi.find(program.application, name="Close", role="push button"))
            atspi.wait_for("the program to end", lambda: program.process.poll() is not None, timeout=15)
            if program.process.returncode != 0:
                raise atspi.DesktopTestError("velloro ended with exit code %s" % program.process.returncode)
        tags = mutagen.File(song, easy=True)
        if tags.get("title") != ["Typed Through AT-SPI"]:
            raise atspi.DesktopTestError("the file's title is %r" % tags.get("title"))
    print("editor: a title typed through AT-SPI was saved into the MP3 and the window closed without a question")


if __name__ == "__main__":
    main()
