/*
 * Retargets a context's message box and event pump together: both must be relays, or neither is
 * touched.
 */
#include "app/relay.h"

namespace qor3::app {

bool routeUserInterface(Context& ctx, platform::MessageBox* box, platform::EventPump* pump) {
    auto* relayBox = dynamic_cast<RelayMessageBox*>(&ctx.platform.box);
    auto* relayPump = dynamic_cast<RelayEventPump*>(&ctx.platform.pump);
    if (relayBox == nullptr || relayPump == nullptr) return false;
    relayBox->setTarget(box);
    relayPump->setTarget(pump);
    return true;
}

}  // namespace qor3::app
