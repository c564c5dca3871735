/*
 * Makes, shows and switches the game's screens by name. Views come from the package library and
 * are owned by the stage; dialogs come from factories and are owned by windows_. Both are cached
 * as raw pointers, with null marking a name that gave nothing, so a name is built at most once.
 * Awake registers the manager and loads the package, the first Update adds the console and opens a
 * view if none is open, and every Update then handles keys, the hint card and the stage, in that
 * order.
 */
#include "ui/ui_manager.h"

#include "game/rules/config.h"
#include "platform/engine/game_object.h"
#include "platform/engine/world.h"
#include "ui/debug_console.h"
#include "ui/first_match_hint.h"
#include "ui/ui_base.h"
#include "ui/ui_battle_view.h"
#include "ui/ui_game_end_dialog.h"
#include "ui/ui_main_view.h"
#include "ui/ui_matching_view.h"
#include "ui/ui_quit_battle_dialog.h"
#include "ui/ui_win_base.h"

namespace skiprock::ui {

namespace {

template <class T>
ViewClass View() {
  return {ViewClass::Kind::View, [] { return std::make_unique<T>(); }, {}};
}
template <class T>
ViewClass Dialog() {
  return {ViewClass::Kind::Dialog, {}, [] { return std::make_unique<T>(); }};
}

}  // namespace

// Built once, on the first call. The kind of a row tells which of its two factories is filled; the
// other is empty and must not be called.
const std::map<std::string, ViewClass, std::less<>>& UIManager::viewClass() {
  static const std::map<std::string, ViewClass, std::less<>> rows = {
      {"main_view", View<UIMainView>()},
      {"battle_view", View<UIBattleView>()},
      {"dialog_game_end", Dialog<UIGameEndDialog>()},
      {"dialog_quit_battle", Dialog<UIQuitBattleDialog>()},
      {"matching", View<UIMatchingView>()},
  };
  return rows;
}

UIManager* UIManager::Instance() {
  engine::World* w = engine::World::Current();
  return w ? w->Singleton<UIManager>() : nullptr;
}

// Defined here because the header only forward-declares UIWinBase, and destroying the unique_ptrs
// in windows_ needs the complete type.
UIManager::UIManager() = default;
UIManager::~UIManager() = default;

// The suffix is appended, not swapped: root "assets" with "ui/Skiprock" gives
// "assets/ui/Skiprock.json", and a path already ending in ".json" is left alone.
std::filesystem::path UIManager::PackageFile(const std::filesystem::path& root) {
  std::filesystem::path file = root / game::Config::Get().ViewPackagePath;
  if (file.extension() != ".json") file += ".json";
  return file;
}

void UIManager::Awake() {
  engine::World& w = world();
  // One object is registered under two types, so game code can reach it as Screens without knowing
  // UIManager. OnDestroy has to clear the same three entries.
  w.SetSingleton<UIManager>(this);
  w.SetSingleton<game::Screens>(this);
  w.SetSingleton<uitk::UiLayer>(&stage_);
  try {
    library_.AddPackage(PackageFile(assetsRoot));
  } catch (const uitk::PackageError& e) {
    // A package that fails to load does not stop the start; the reason is logged and kept for
    // packageError().
    packageError_ = e.what();
    w.log().Error("ui: {}", packageError_);
  }
}

void UIManager::OnDestroy() {
  engine::World& w = world();
  w.ClearSingleton<UIManager>(this);
  w.ClearSingleton<game::Screens>(this);
  w.ClearSingleton<uitk::UiLayer>(&stage_);
}

void UIManager::Update(float dt) {
  if (!started_) FirstFrame();
  HandleKeys();
  // Reads pointer events that are still pending, so it comes before the stage is updated with the
  // same input.
  DismissHintOnTouch();
  stage_.Update(dt, world().input());
}

void UIManager::DismissHintOnTouch() {
  if (_currentView == nullptr) return;
  auto* hint = dynamic_cast<FirstMatchHint*>(_currentView->FindPath(FirstMatchHint::kName));
  if (hint == nullptr || !hint->visible()) return;
  // The touch still does what it touches below the card: the first press is never wasted.
  for (const engine::PointerEvent& e : world().input().pendingPointerEvents()) {
    if (e.phase == engine::PointerPhase::Down) return hint->Dismiss();
  }
}

void UIManager::FirstFrame() {
  started_ = true;
  auto console = std::make_unique<DebugConsole>(world().name());
  // The raw pointer is taken before the move, since the overlay owns the console afterwards.
  console_ = console.get();
  stage_.overlay().AddChild(std::move(console));
  stage_.SetDesignResolution(uitk::kDesignResolution);
  // A process that started its match before the first frame (a host, a client told where to
  // join) already shows that match; the main view would hide it.
  if (_currentView == nullptr) OpenView("main_view");
}

void UIManager::HandleKeys() {
  engine::InputState& input = world().input();
  // Every press counts, a tap shorter than a frame and two taps in one frame too.
  for (uint32_t n = keys_.Take(input, engine::Key::Escape); n > 0; --n) Back();
  const uint32_t toggles = keys_.Take(input, engine::Key::Backquote);
  if (toggles > 0 && console_ != nullptr) {
    for (uint32_t n = toggles; n > 0; --n) console_->Toggle();
    // The key that opened the console must not land in a text input.
    input.TakeText();
  }
}

// One press closes one thing: an open console first, then the last window in the stage's list that
// is a dialog, then the current view.
void UIManager::Back() {
  if (console_ != nullptr && console_->visible()) {
    console_->Toggle();
    return;
  }
  const auto& shown = stage_.windows();
  for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
    // A dialog already on its way out is passed over, so a second quick press reaches what lies
    // below it.
    if ((*it)->isHiding()) continue;
    if (auto* dialog = dynamic_cast<UIWinBase*>(*it)) {
      dialog->OnBack();
      return;
    }
  }
  if (_currentView != nullptr) _currentView->OnBack();
}

// ---------------------------------------------------------------- views

void UIManager::OpenView(std::string_view name, const std::any& data) {
  // The old view is closed before the new one is looked up, so a name that yields no view leaves
  // no current view. Reopening the current name closes it and sets it up afresh.
  if (_currentView != nullptr) {
    _currentView->SetVisible(false);
    _currentView->OnClose();
  }
  UIBase* view = GetViewComponent(name);
  // Set before Setup runs, so code called from Setup already sees the new view as current.
  _currentView = view;
  if (view == nullptr) return;
  world().log().Info("ui: view {}", name);
  view->Setup(data);
  view->SetVisible(true);
}

UIBase* UIManager::GetViewComponent(std::string_view name) {
  if (auto it = _compObjects.find(name); it != _compObjects.end()) return it->second;
  uitk::Library::Factory factory;
  // Only a row of kind View supplies a factory; for other names the library is given an empty one.
  if (auto row = viewClass().find(name); row != viewClass().end() && row->second.kind == ViewClass::Kind::View) {
    factory = [make = row->second.makeView] { return std::unique_ptr<uitk::Node>(make()); };
  }
  UIBase* view = nullptr;
  if (std::unique_ptr<uitk::Node> made = library_.CreateObject(game::Config::Get().ViewPackageName, name, factory)) {
    made->MakeFullScreen();
    // Views appear when they are opened; a plain component that is not a view never does.
    made->SetVisible(false);
    // The stage root takes ownership here. A node that is no UIBase stays there hidden, and null
    // is cached for its name.
    view = dynamic_cast<UIBase*>(stage_.root().AddChild(std::move(made)));
    if (view != nullptr && onViewBuilt) onViewBuilt(*view);
  }
  // Null is stored too, so a name that failed is not tried again.
  _compObjects.emplace(std::string(name), view);
  return view;
}

// ---------------------------------------------------------------- dialogs

UIWinBase* UIManager::Remember(std::string_view name, std::unique_ptr<UIWinBase> made) {
  // Taken before the move into windows_, which owns the dialog; the cache holds only this pointer.
  UIWinBase* window = made.get();
  if (made) {
    made->SetName(std::string(name));
    made->SetLibrary(&library_);
    windows_.push_back(std::move(made));
  }
  _winCompObjects.emplace(std::string(name), window);
  return window;
}

UIWinBase* UIManager::GetWindow(std::string_view name) {
  if (auto it = _winCompObjects.find(name); it != _winCompObjects.end()) return it->second;
  const auto row = viewClass().find(name);
  if (row == viewClass().end() || row->second.kind != ViewClass::Kind::Dialog) return Remember(name, nullptr);
  return Remember(name, row->second.makeDialog());
}

// Here make is called only for a name that neither overload has cached, as both share one map.
UIWinBase* UIManager::GetWindow(std::string_view name, const std::function<std::unique_ptr<UIWinBase>()>& make) {
  if (auto it = _winCompObjects.find(name); it != _winCompObjects.end()) return it->second;
  return Remember(name, make ? make() : nullptr);
}

void UIManager::OpenDialog(std::string_view name, const std::any& data) { Present(name, GetWindow(name), data); }

void UIManager::OpenUnlistedDialog(std::string_view name, const std::function<std::unique_ptr<UIWinBase>()>& make,
                                   const std::any& data) {
  Present(name, GetWindow(name, make), data);
}

void UIManager::Present(std::string_view name, UIWinBase* dialog, const std::any& data) {
  if (dialog == nullptr) return;
  world().log().Info("ui: dialog {}", name);
  // Show comes first because Setup in the dialogs writes through pointers that OnInit fills, so
  // OnInit must have run by then.
  dialog->Show(stage_);
  dialog->Setup(data);
}

void UIManager::CloseDialog(std::string_view name) {
  // A listed dialog that was never asked for gets built by this lookup, but is not shown.
  UIWinBase* dialog = GetWindow(name);
  if (dialog != nullptr && dialog->isShowing()) dialog->Hide();
}

void UIManager::ShowBattleToast(std::string_view text) {
  // With another view on screen, or none, the cast gives null and the toast is dropped.
  if (auto* battle = dynamic_cast<UIBattleView*>(_currentView)) battle->ShowToast(text);
}

}  // namespace skiprock::ui
