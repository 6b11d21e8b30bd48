// The page's five sign-in commands. The dispatcher spawns them as tasks on the framework's shared
// runtime, with these functions as their bodies; their credential-store and network work runs on the
// runtime's blocking pool (the state's read, the sign-in jobs), waited for by continuation.
//
// Every call is answered exactly once: the resolved reply (a JSON boolean, or for signin_state the
// object {"signed_in": bool}), the framework's argument rejection, or an outcome word.
#pragma once

#include <string_view>

#include "velko/framework/handles.hpp"
#include "velko/framework/invocation.hpp"

namespace velko::signin_app {

// What the commands need to know of the shell's own page; the dispatcher gives it.
struct PanelPage {
    // The own-page check: an https page on the panel URL's host in the window labelled "main".
    bool (*is_own_page)(const framework::Window& window);
    // The built-in panel URL, which velko_signin_forget_here reloads.
    std::string_view url;
};

// velko_signin_state: reads the credential store on the blocking pool, where an unlock prompt may keep
// it waiting without holding up the event loop or a worker. Task body.
void signin_state(framework::Invocation call, PanelPage page);

// velko_signin_mint (argument "access") and velko_signin_share (argument "ticket"): task bodies.
void signin_mint(framework::Invocation call, PanelPage page);
void signin_share(framework::Invocation call, PanelPage page);

// velko_signin_forget: any page the capability set lets call it may sign out. Task body.
void signin_forget(framework::Invocation call);

// velko_signin_forget_here: signs out, notes the new marker as seen, clears the browsing data and
// reloads the built-in panel URL in the calling web view. Task body.
void signin_forget_here(framework::Invocation call, PanelPage page);

} // namespace velko::signin_app
