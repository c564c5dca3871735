/*
 * Holds the selected page as an index and passes each change through SetSelectedIndex, which
 * stores it, has the owner node apply its gears, then calls onChanged.
 */
#include "platform/uitk/controller.h"

#include <algorithm>

#include "platform/uitk/node.h"

namespace skiprock::uitk {

Controller::Controller(Node& owner, std::string name, std::vector<std::string> pages)
    : owner_(owner), name_(std::move(name)), pages_(std::move(pages)) {
  // selectedPage() reads pages_ without a check, so index 0 must exist from the start.
  if (pages_.empty()) pages_.push_back("0");
}

void Controller::SetSelectedIndex(int page) {
  // Selecting the current page again also stops here, so neither the gears nor onChanged run
  // twice.
  if (page < 0 || page >= static_cast<int>(pages_.size()) || page == selected_) return;
  selected_ = page;
  owner_.ApplyGears(name_, selected_);
  if (onChanged) onChanged();
}

void Controller::SetSelectedPage(std::string_view page) {
  const auto it = std::find(pages_.begin(), pages_.end(), page);
  if (it != pages_.end()) SetSelectedIndex(static_cast<int>(it - pages_.begin()));
}

std::string_view Controller::selectedPage() const { return pages_[static_cast<size_t>(selected_)]; }

}  // namespace skiprock::uitk
