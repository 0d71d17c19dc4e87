#include "kv70/window/src/LayerConnection.h"

#include <memory>

#include "kv70/window/Cursors.h"
#include "platform/x11/Connection.h"

namespace Zh::Rwo::DETAIL {

namespace {
std::unique_ptr<platform::x11::Connection> connection;
}

platform::x11::Connection* layerConnection() {
    if (!connection) connection = platform::x11::Connection::open();
    return connection.get();
}

platform::x11::Connection* openedLayerConnection() {
    return connection.get();
}

void closeLayerConnection() {
    if (!connection) return;
    forgetServerCursors(*connection);
    connection.reset();
}

} // namespace Zh::Rwo::DETAIL
