#pragma once
// A named set of pages on a component ("zoom_map": normal, enlarged). Selecting a page applies the
// gears of the component's elements that follow this controller.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace skiprock::uitk {

class Node;

class Controller {
 public:
  Controller(Node& owner, std::string name, std::vector<std::string> pages);

  const std::string& name() const { return name_; }
  const std::vector<std::string>& pages() const { return pages_; }
  int selectedIndex() const { return selected_; }
  /// Pages outside 0..count-1 are ignored (the selection stays).
  void SetSelectedIndex(int page);
  /// The page of that name; an unknown name is ignored.
  void SetSelectedPage(std::string_view page);
  std::string_view selectedPage() const;

  /// Runs after the selection changed.
  std::function<void()> onChanged;

 private:
  Node& owner_;
  std::string name_;
  std::vector<std::string> pages_;
  int selected_ = 0;
};

}  // namespace skiprock::uitk
