#pragma once

namespace platform::x11 {

class Connection;

/** Detectable auto-repeat on the connection: a held key repeats its presses without releases between them, so
    that a repeat can be told from a new press. False when the server's keyboard extension refuses it. The
    connection's thread. */
bool setDetectableAutoRepeat(Connection& connection);

} // namespace platform::x11
