#pragma once
// The game's screens: loads the UI package, keeps exactly one full-screen view on screen (chosen by
// name) with dialogs above it, makes views and dialogs on first use and keeps them for the life of
// the process, and puts toasts on the battle view. It is the world's game::Screens (the seam the
// match manager and the players call) and, through its stage, the world's uitk::UiLayer.
//
// At its first frame it shows the debug console's overlay (hidden until ` is pressed), fixes the
// content scale (1920 x 1080, match width or height) and opens "main_view". Every frame it takes
// the window's pointer events and typed text; Escape does what the back button of the topmost
// dialog, or else of the current view, does.
#include <any>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "game/screens/screens.h"
#include "platform/engine/component.h"
#include "platform/engine/input.h"
#include "platform/uitk/library.h"
#include "platform/uitk/stage.h"

namespace skiprock::ui {

class DebugConsole;
class UIBase;
class UIWinBase;

/// One row of the view registry: the class to make for a name.
struct ViewClass {
  enum class Kind { View, Dialog };
  Kind kind = Kind::View;
  std::function<std::unique_ptr<UIBase>()> makeView;
  std::function<std::unique_ptr<UIWinBase>()> makeDialog;
};

class UIManager : public engine::Component, public game::Screens {
 public:
  /// The screens of the running world, or null.
  static UIManager* Instance();
  /// The five rows: main_view, battle_view, dialog_game_end, dialog_quit_battle, matching.
  static const std::map<std::string, ViewClass, std::less<>>& viewClass();

  /// Scene-supplied: the folder that resource paths ("ui/Skiprock", "textures/...") are under.
  std::filesystem::path assetsRoot = "assets";
  /// Scene-supplied: runs once for every view when it is made, after its construction hook (the
  /// client puts the touch sticks under the battle view here).
  std::function<void(UIBase& view)> onViewBuilt;

  // --- the game's seam ---
  void OpenView(std::string_view name) override { OpenView(name, std::any{}); }
  void OpenDialog(std::string_view name, int data) override { OpenDialog(name, std::any{data}); }
  void ShowBattleToast(std::string_view text) override;

  void OpenView(std::string_view name, const std::any& data);
  void OpenDialog(std::string_view name, const std::any& data);
  void CloseDialog(std::string_view name);
  UIBase* GetViewComponent(std::string_view name);
  UIWinBase* GetWindow(std::string_view name);
  /// A dialog outside the registry, made with `make` on first use and cached under `name` like
  /// the others (the host-or-join dialog).
  UIWinBase* GetWindow(std::string_view name, const std::function<std::unique_ptr<UIWinBase>()>& make);
  /// Shows a dialog outside the registry (see GetWindow) and runs its Setup.
  void OpenUnlistedDialog(std::string_view name, const std::function<std::unique_ptr<UIWinBase>()>& make,
                          const std::any& data = {});

  /// What Escape does: the back of the topmost dialog, else of the current view.
  void Back();

  UIBase* currentView() const { return _currentView; }
  uitk::Stage& stage() { return stage_; }
  const uitk::Library& library() const { return library_; }
  DebugConsole* console() const { return console_; }
  /// Why the package could not be loaded; empty when it was.
  const std::string& packageError() const { return packageError_; }
  /// The package file that Config::ViewPackagePath names under `root`.
  static std::filesystem::path PackageFile(const std::filesystem::path& root);

  // --- engine hooks ---
  void Awake() override;
  void Update(float dt) override;
  void OnDestroy() override;

  UIManager();
  ~UIManager() override;

 private:
  void FirstFrame();
  void HandleKeys();
  /// Takes the first-match hint card away at the first press anywhere.
  void DismissHintOnTouch();
  UIWinBase* Remember(std::string_view name, std::unique_ptr<UIWinBase> made);
  /// Shows a dialog (when there is one) and runs its Setup.
  void Present(std::string_view name, UIWinBase* dialog, const std::any& data);

  std::map<std::string, UIBase*, std::less<>> _compObjects;
  std::map<std::string, UIWinBase*, std::less<>> _winCompObjects;
  UIBase* _currentView = nullptr;

  // The stage outlives the windows and views that sit on it.
  uitk::Stage stage_;
  uitk::Library library_;
  std::vector<std::unique_ptr<UIWinBase>> windows_;
  DebugConsole* console_ = nullptr;
  std::string packageError_;
  bool started_ = false;
  engine::KeyPressReader keys_;
};

}  // namespace skiprock::ui
