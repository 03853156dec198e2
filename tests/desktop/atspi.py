"""Driving a real program as a person would, through the AT-SPI accessibility bus.

Run inside a private desktop session, e.g.
  dbus-run-session -- xvfb-run -a /usr/bin/python3 TEST.py ...
The program is started with Qt's accessibility bridge switched on, found by
its name on the bus, and its controls are found by role and name, read, typed
into and pressed. Every wait is bounded; a test that cannot find what it
looks for fails with a message instead of hanging.
"""

import os
import subprocess
import time

from gi.repository import Gio, GLib


def _share_the_display_with_the_session():
    """The session bus was started before the X server (dbus-run-session --
    xvfb-run ...), so the accessibility services it starts would not know the
    display, and could not type or click for a test. They are told before the
    first of them starts."""
    env = {name: os.environ[name] for name in ("DISPLAY", "XAUTHORITY") if name in os.environ}
    if not env:
        return
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                  "UpdateActivationEnvironment", GLib.Variant("(a{ss})", (env,)), None,
                  Gio.DBusCallFlags.NONE, -1, None)


_share_the_display_with_the_session()

import pyatspi  # noqa: E402  (after the bus knows the display)


class DesktopTestError(AssertionError):
    pass


def wait_for(what, probe, timeout=20.0, interval=0.1):
    """Calls probe until it returns something true, or fails after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise DesktopTestError("timed out waiting for " + what)
        time.sleep(interval)


class Program:
    """A program under test, started with the accessibility bridge on."""

    def __init__(self, argv, name, env=None):
        environment = dict(os.environ)
        environment.update(env or {})
        environment["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        environment["QT_ACCESSIBILITY"] = "1"
        self.name = name
        self.process = subprocess.Popen(argv, env=environment)
        self.application = wait_for("the application '%s' on the accessibility bus" % name, self._find)

    def _find(self):
        if self.process.poll() is not None:
            raise DesktopTestError("%s ended early with exit code %s" % (self.name, self.process.returncode))
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            candidate = desktop.getChildAtIndex(index)
            if candidate is not None and candidate.name == self.name:
                return candidate
        return None

    def close(self, timeout=10.0):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def descendants(node):
    """Every accessible below node, depth first."""
    if node is None:
        return
    for index in range(node.childCount):
        child = node.getChildAtIndex(index)
        if child is None:
            continue
        yield child
        yield from descendants(child)


def find(root, name=None, role=None, timeout=20.0):
    """The first accessible below root with that name and role name."""

    def probe():
        for node in descendants(root):
            if (name is None or node.name == name) and (role is None or node.getRoleName() == role):
                return node
        return None

    try:
        return wait_for("%s named %r" % (role or "a control", name), probe, timeout)
    except DesktopTestError as error:
        # What was there instead tells more than the timeout.
        seen = sorted({"%s %r" % (node.getRoleName(), node.name) for node in descendants(root) if node.name})
        raise DesktopTestError("%s; found: %s" % (error, ", ".join(seen))) from None


def is_checked(node):
    return node.getState().contains(pyatspi.STATE_CHECKED)


def press(node):
    """Runs the control's first action (Press for buttons)."""
    action = node.queryAction()
    if action.nActions < 1:
        raise DesktopTestError("%r offers no action" % node.name)
    action.doAction(0)


def text_of(node):
    text = node.queryText()
    return text.getText(0, text.characterCount)


def set_text(node, value):
    node.queryEditableText().setTextContents(value)


def grab_focus(node):
    """Gives the control the keyboard focus within its window (the window
    must be the active one to get the keyboard's keys)."""
    node.queryComponent().grabFocus()


# X modifier masks for key_press.
CONTROL = 1 << 2
SHIFT = 1 << 0


def key_press(keysym, modifiers=0):
    """Presses and releases one key, as the keyboard would, with the given
    modifiers held (CONTROL, SHIFT); the key goes to the focused window."""
    registry = pyatspi.Registry
    if modifiers:
        registry.generateKeyboardEvent(modifiers, None, pyatspi.KEY_LOCKMODIFIERS)
    try:
        registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)
    finally:
        if modifiers:
            registry.generateKeyboardEvent(modifiers, None, pyatspi.KEY_UNLOCKMODIFIERS)


def is_focused(node):
    return node.getState().contains(pyatspi.STATE_FOCUSED)


def is_enabled(node):
    return node.getState().contains(pyatspi.STATE_ENABLED)


def focused(root):
    """The accessible below root that has the keyboard focus, or None."""
    for node in descendants(root):
        if is_focused(node):
            return node
    return None
