// The start-up hand-off: the stored shared session is renewed and exchanged for a one-time ticket,
// so that the main window opens the panel through the vendor's hand-off page, already signed in.
//
// Main thread, inside the set-up hook, before the main window exists. Blocks for up to the 3-second
// lock wait and two web calls.
#pragma once

#include <string>

namespace velko::signin_app {

// Stores the sign-out marker's value as the baseline of last_seen_signout before anything else,
// then, under the device lock: reads the stored record, renews the session, stores the renewed
// record and mints a ticket. Gives the hand-off URL that leads to the start URL's path, or the start
// URL when any of that fails. Never fails: it writes one sign-in log line with the outcome. A
// refused renewal or ticket deletes the stored record.
std::string shared_session_handoff(const std::string& start_url);

} // namespace velko::signin_app
