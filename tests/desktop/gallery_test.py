"""The Lumen gallery seen through the accessibility bus: its dark-mode switch is
a push button named "Dark mode" that can be read and pressed, the drawn
controls say what they are, an edit box is typed into and a check box pressed.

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
        for name, role in (("Save", "push button"), ("Bit rate", "label"), ("CenterFit", "image"),
                           ("Scrolling rows", None), ("Indeterminate", "progress bar")):
            atspi.find(program.application, name=name, role=role)

        # An edit box takes text as a person would type it and tells it back;
        # a numbers-only box refuses a sign.
        title = atspi.find(program.application, name="Title", role="text")
        atspi.set_text(title, "So What")
        atspi.wait_for("the title to read back", lambda: atspi.text_of(title) == "So What", timeout=10)
        year = atspi.find(program.application, name="Year", role="text")
        atspi.set_text(year, "-5")
        if atspi.text_of(year) != "1959":
            raise atspi.DesktopTestError("the year box took %r" % atspi.text_of(year))

        # A check box is pressed and reports its state.
        box = atspi.find(program.application, name="Remove settings and data", role="check box")
        was = atspi.is_checked(box)
        atspi.press(box)
        atspi.wait_for("the check box to change", lambda: atspi.is_checked(box) != was, timeout=10)
    print("gallery: the controls are readable, the switch, an edit box and a check box work through AT-SPI")


if __name__ == "__main__":
    main()
