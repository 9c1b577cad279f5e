#pragma once
// The cabinet as the programs set it: --cabinet FILE|off, --cabinet-level DB and the control
// channel's "cabinet FILE|off". A response is read and prepared on the calling thread, never the
// audio thread, and handed over; the switch and level cross through the chain's hand-over.

#include <memory>
#include <string>

#include "effects/Cabinet.h"

// Reads FILE; null with "FILE: not a cabinet impulse response: REASON" when it is none.
std::shared_ptr<const CImpulseResponse> ReadCabinetFile(const std::string& file, std::string* pError);
// The user-interface thread: plays FILE's response, or switches the cabinet off for "off". False
// with the error naming the file; the cabinet then keeps what it had.
bool SetCabinet(const std::string& file, std::string* pError);
