#pragma once

#include <QString>

#include <memory>

class DisplayPowerControl;
class QDBusConnection;

// The Wayland backends (KWin's and wlroots' protocols over a compositor connection of our own,
// GNOME's Mutter over the session bus) are a library of their own, vindrel-wayland.so. It is loaded
// only when a Wayland session's backend is chosen, after the window's first frame, so that the
// Wayland client library it needs is not loaded at every start: on X11 it is never loaded.
//
// The backend that createWaylandDisplayPower() gives for the session, nullptr where it gives none.
// Where the library cannot be loaded, nullptr, and whyNot says why (it is left as it is otherwise).
std::unique_ptr<DisplayPowerControl>
loadWaylandDisplayPower(const QString& platformName, const QDBusConnection& sessionBus, QString& whyNot);
