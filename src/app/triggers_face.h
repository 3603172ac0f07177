#ifndef VANTOREL_APP_TRIGGERS_FACE_H_
#define VANTOREL_APP_TRIGGERS_FACE_H_

#include <memory>

#include "triggers/engine.h"
#include "web/interfaces.h"

// The dashboard's face on the trigger engine. The dashboard depends on the
// trigger records and the engine knows nothing of the dashboard, so the
// program joins the two here: each operation hands on to the engine.
namespace vantorel::app {

std::unique_ptr<web::Triggers> DashboardTriggers(std::shared_ptr<triggers::Engine> engine);

}  // namespace vantorel::app

#endif  // VANTOREL_APP_TRIGGERS_FACE_H_
