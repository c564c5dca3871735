#include "app/client_screens.h"

namespace skiprock::app {

std::unique_ptr<game::UIManager> MakeClientScreens(engine::World& /*world*/) {
  // Until the real screens are wired in, the client runs without views and joins the battle straight away.
  return std::make_unique<game::HeadlessUI>();
}

}  // namespace skiprock::app
