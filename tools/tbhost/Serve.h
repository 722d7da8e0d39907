// tb-host's long-running forms: headless on the session bus, and the Qt window.
#pragma once

#include "tools/tbhost/Host.h"

namespace tbhost {

int runServe(const Options& options);
int runQt(int argc, char** argv, const Options& options);

// Joins the session bus: "activated" and every notification received go to the action log.
void connectToSession(Host& host);

}  // namespace tbhost
