"""The Lumen gallery seen through the accessibility bus: its dark-mode switch is
a push button named "Dark mode" that can be read and pressed, and the drawn
controls say what they are.

  dbus-run-session -- xvfb-run -a /usr/bin/python3 gallery_test.py GALLERY
"""

import sys

import atspi


def main():
    gallery = sys.argv[1]
    with atspi.Program([gallery, "--light"], "lumen-gallery") as program:
        switch = atspi.find(program.application, name="Dark mode", role="push button")
        if atspi.is_checked(switch):
            raise atspi.DesktopTestError("the gallery started in dark mode although --light was given")
        atspi.press(switch)
        atspi.wait_for("the switch to be checked", lambda: atspi.is_checked(switch), timeout=10)
        atspi.press(switch)
        atspi.wait_for("the switch to be unchecked", lambda: not atspi.is_checked(switch), timeout=10)

        # The drawn controls are not blank to assistive technology.
        for name, role in (("Save", "push button"), ("Bit rate", "label"), ("CenterFit", "image")):
            atspi.find(program.application, name=name, role=role)
    print("gallery: the controls are readable and the switch works through AT-SPI")


if __name__ == "__main__":
    main()
