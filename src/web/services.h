#ifndef VANTOREL_WEB_SERVICES_H_
#define VANTOREL_WEB_SERVICES_H_

#include "config/settings.h"
#include "web/pages.h"
#include "web/ports.h"

// The read-only view of what the dashboard's handler families work with.
namespace vantorel::web {

class Hub;

// Services is what the program gave when it made the dashboard (its
// settings values and ports, as given) with the server's own shared
// parts: the settings file's one face, the page layout and the hub of the
// open pages. The server makes it once, before any family, and outlives
// them all: a family holds a const reference and reads the part it uses,
// never a copy.
struct Services {
  const ServerOptions& Options;
  const ServerPorts& Ports;
  const config::Settings& Settings;
  const Pages& Render;
  Hub& Push;
};

}  // namespace vantorel::web

#endif  // VANTOREL_WEB_SERVICES_H_
