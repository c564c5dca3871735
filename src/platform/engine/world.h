#pragma once
// One peer: its scene objects, its frame clock, its routines, its random source, its input state,
// its logger, its subsystems (physics, networking) and its singletons.
//
// One frame (Step) runs, in order:
//   0. the key-driven input axes follow the key state
//   1. systems' BeginFrame (network receive)
//   2. fixed physics ticks while the accumulator holds 0.02 s: FixedUpdate hooks, then the systems'
//      FixedStep (the physics step and its callbacks)
//   3. Start of new components, Update hooks, then timed routines and tweens
//   4. LateUpdate hooks
//   5. removal of the objects destroyed during the frame
//   6. systems' EndFrame (network send)
// Drawing is the caller's business, after Step.
//
// The exception boundary: nothing thrown by a component hook (Start, Update, FixedUpdate,
// LateUpdate), a contact or trigger handler, a tween callback, a routine or a system leaves Step.
// Each such call runs through Guarded, which logs "<hook> of <object> failed: <reason>" as an error
// and lets the frame go on with the next call. Game code reports its own failures as log lines and
// neutral values; this is the net under it. (Remote-call bodies have their own catch in the
// networking layer, which logs "Unhandled RPC Exception".)
#include <any>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/engine/game_object.h"
#include "platform/engine/input.h"
#include "platform/engine/input_axes.h"
#include "platform/engine/log.h"
#include "platform/engine/random.h"
#include "platform/engine/routine.h"
#include "platform/engine/template.h"
#include "platform/engine/tween.h"
#include "platform/engine/world_system.h"

namespace skiprock::engine {

class World {
 public:
  static constexpr float kFixedStep = 0.02f;
  /// A frame never runs more fixed ticks than this, so a stalled process cannot spiral.
  static constexpr int kMaxFixedTicksPerFrame = 10;

  explicit World(std::string name = "world", uint64_t seed = 1);
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  const std::string& name() const { return name_; }

  /// Whether anything draws this world. A headless peer's (a bot's) is not drawn: the scene and
  /// the templates leave out the sprites and labels that only a renderer reads.
  bool drawn() const { return drawn_; }
  void SetDrawn(bool drawn) { drawn_ = drawn; }

  /// The world whose frame is running now on this thread (or that a Scope entered); may be null.
  static World* Current();
  /// Makes a world current for a block of code (tests, start-up code outside a frame).
  class Scope {
   public:
    explicit Scope(World& w);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    World* previous_;
  };

  // --- objects ---
  GameObject* CreateObject(std::string name, GameObject* parent = nullptr);
  /// Makes an object and fills it in with `build` before any of its components wakes (Awake), as a
  /// template would: the way to set a component's scene-supplied fields from code.
  GameObject* BuildObject(std::string name, const std::function<void(GameObject&)>& build,
                          GameObject* parent = nullptr);
  /// Builds an object from a template at a world position and rotation, under `parent` when given.
  GameObject* Instantiate(const Template& tmpl, Vec3 position = {}, float rotation = 0.0f,
                          GameObject* parent = nullptr);
  /// Marks the object and its children; they are removed at the end of the frame.
  void Destroy(GameObject* object);
  /// The live object of a handle, or null when it is gone.
  GameObject* Get(ObjectId id) const;
  const std::vector<GameObject*>& roots() const { return roots_; }
  GameObject* FindRoot(std::string_view name) const;
  size_t ObjectCount() const { return liveObjects_; }
  GameObject* mainCamera() const { return mainCamera_; }

  // --- frame ---
  void Step(float dt);
  /// Runs `f`; an exception from it is logged as the failure of `hook` on `object` (may be null)
  /// and goes no further.
  template <class F>
  void Guarded(const char* hook, const GameObject* object, F&& f) noexcept {
    try {
      f();
    } catch (const std::exception& e) {
      ReportFailure(hook, object, e.what());
    } catch (...) {
      ReportFailure(hook, object, "unknown error");
    }
  }
  /// Game time: 32-bit float seconds summed from the frame steps.
  float time() const { return time_; }
  float deltaTime() const { return deltaTime_; }
  uint64_t frameCount() const { return frameCount_; }
  uint64_t fixedTickCount() const { return fixedTicks_; }
  /// True while the world is inside its physics phase.
  bool inFixedTick() const { return inFixedTick_; }
  /// Game time the frame steps have put by for fixed ticks and not yet spent: below kFixedStep
  /// between frames, so the last tick's state belongs to time() - fixedAccumulator(); inside a
  /// tick it still holds that tick's kFixedStep. A presentation interpolates the ticks with it.
  float fixedAccumulator() const { return fixedAccumulator_; }

  // --- routines ---
  /// Runs the routine at once until its first wait; it is stopped when `owner` is destroyed.
  RoutineId StartRoutine(Routine routine, GameObject* owner = nullptr);
  void StopRoutine(RoutineId id);
  size_t RoutineCount() const { return routines_.size(); }

  // --- services ---
  Random& random() { return random_; }
  InputState& input() { return input_; }
  /// The key-driven axes, written into input() at the start of every frame. None until defined.
  InputAxes& inputAxes() { return inputAxes_; }
  Logger& log() { return logger_; }
  TweenRunner& tweens() { return tweens_; }

  /// Subsystems run in the order they were added.
  void AddSystem(WorldSystem* system);
  void RemoveSystem(WorldSystem* system);

  /// A service owned by the world, made on first use with T(World&); destroyed with the world.
  template <class T>
  T& Service();
  template <class T>
  T* FindService() const;

  /// Per-world singletons (the `Instance` of the game's managers), set and cleared by their owners.
  template <class T>
  void SetSingleton(T* instance) {
    singletons_[std::type_index(typeid(T))] = instance;
  }
  template <class T>
  T* Singleton() const {
    auto it = singletons_.find(std::type_index(typeid(T)));
    return it == singletons_.end() ? nullptr : static_cast<T*>(it->second);
  }
  /// Clears the slot only when it still holds `instance`.
  template <class T>
  void ClearSingleton(T* instance) {
    auto it = singletons_.find(std::type_index(typeid(T)));
    if (it != singletons_.end() && it->second == instance) singletons_.erase(it);
  }

 private:
  friend class GameObject;
  struct Slot {
    std::unique_ptr<GameObject> object;
    uint32_t generation = 1;
  };
  struct RoutineEntry {
    RoutineId id;
    Routine::Handle handle;
    ObjectId owner;
    bool hasOwner;
  };

  GameObject* NewObject(std::string name, GameObject* parent);
  void ReportFailure(const char* hook, const GameObject* object, const char* reason) noexcept;
  void BeginBuild();
  void EndBuild();
  void OnComponentAdded(Component* c, uint8_t hooks);
  void AwakeAndEnable(Component* c);
  void QueueStart(Component* c);
  void RunStarts();
  void RunUpdates(std::vector<Component*>& list, uint8_t hook, float dt);
  void RunRoutines();
  bool ResumeRoutine(RoutineEntry& entry);  // false when the routine has finished
  void RemoveDestroyed();
  void RemoveObject(GameObject* object);
  void CompactLists();

  std::string name_;
  Logger logger_;
  Random random_;
  InputState input_;
  InputAxes inputAxes_;
  TweenRunner tweens_;

  std::vector<Slot> slots_;
  std::vector<uint32_t> freeSlots_;
  std::vector<GameObject*> roots_;
  size_t liveObjects_ = 0;
  GameObject* mainCamera_ = nullptr;

  std::vector<Component*> startQueue_;
  std::vector<Component*> updateList_;
  std::vector<Component*> fixedList_;
  std::vector<Component*> lateList_;
  bool listsDirty_ = false;
  std::vector<GameObject*> pendingDestroy_;

  int buildDepth_ = 0;
  std::vector<Component*> pendingAwake_;

  std::vector<RoutineEntry> routines_;
  uint64_t nextRoutineId_ = 1;

  std::vector<WorldSystem*> systems_;
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> services_;
  std::unordered_map<std::type_index, void*> singletons_;

  float time_ = 0.0f;
  float deltaTime_ = 0.0f;
  float fixedAccumulator_ = 0.0f;
  uint64_t frameCount_ = 0;
  uint64_t fixedTicks_ = 0;
  bool inFixedTick_ = false;
  bool tearingDown_ = false;
  bool drawn_ = true;
};

template <class T>
T& World::Service() {
  if (T* existing = FindService<T>()) return *existing;
  auto made = std::make_shared<T>(*this);
  T* raw = made.get();
  services_.emplace_back(std::type_index(typeid(T)), std::move(made));
  return *raw;
}

template <class T>
T* World::FindService() const {
  for (const auto& [type, ptr] : services_) {
    if (type == std::type_index(typeid(T))) return static_cast<T*>(ptr.get());
  }
  return nullptr;
}

}  // namespace skiprock::engine
