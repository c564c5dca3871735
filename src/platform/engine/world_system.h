#pragma once
// A subsystem that a world drives at fixed points of its frame (physics, the networking layer).

namespace skiprock::engine {

class GameObject;

class WorldSystem {
 public:
  virtual ~WorldSystem() = default;
  /// Frame step 1: before anything else (the networking layer delivers its messages here).
  virtual void BeginFrame(float /*dt*/) {}
  /// Inside each fixed physics tick, after the physics tick hooks.
  virtual void FixedStep(float /*dt*/) {}
  /// Frame step 6: after destroyed objects were removed (the networking layer sends here).
  virtual void EndFrame(float /*dt*/) {}
  /// An object is about to be removed (before its components' OnDestroy).
  virtual void OnObjectDestroying(GameObject& /*object*/) {}
};

}  // namespace skiprock::engine
