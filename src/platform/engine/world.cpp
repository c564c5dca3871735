/*
 * Drives one world: it stores objects in reusable slots, calls component hooks in phases and
 * resumes coroutines on game time. Creation wakes a component at once or, inside a build, when the
 * outermost build ends; Start waits for the next RunStarts. Destroy only marks and queues, and
 * RemoveDestroyed later calls the hooks, purges the component lists and frees the objects. Those
 * lists hold bare pointers, so the purge has to come before the freeing.
 */
#include "platform/engine/world.h"

#include <algorithm>
#include <array>
#include <span>

#include "platform/engine/presentation.h"

namespace skiprock::engine {

namespace {
thread_local World* tCurrentWorld = nullptr;

/// Calls `f` with each system registered when the pass began: one that a hook adds waits for the
/// next pass, one that a hook removes is still called in this one. The list is copied onto the
/// stack (a world has a few systems), not into a new vector at every pass of every frame.
template <class F>
void ForEachSystem(const std::vector<WorldSystem*>& systems, F&& f) {
  constexpr size_t kOnStack = 16;
  if (systems.size() > kOnStack) [[unlikely]] {
    for (WorldSystem* s : std::vector<WorldSystem*>(systems)) f(s);
    return;
  }
  std::array<WorldSystem*, kOnStack> copy;
  const size_t count = systems.size();
  std::copy(systems.begin(), systems.end(), copy.begin());
  for (WorldSystem* s : std::span<WorldSystem* const>(copy.data(), count)) f(s);
}
}  // namespace

World* World::Current() { return tCurrentWorld; }

// Remembering the previous world lets scopes nest: when the inner one ends, the outer world is
// current again.
World::Scope::Scope(World& w) : previous_(tCurrentWorld) { tCurrentWorld = &w; }
World::Scope::~Scope() { tCurrentWorld = previous_; }

// `logger_` takes `name_`, not `name`, which has been moved from by then; this relies on `name_`
// being declared before `logger_`.
World::World(std::string name, uint64_t seed) : name_(std::move(name)), logger_(name_), random_(seed), tweens_(*this) {
  Scope scope(*this);
  mainCamera_ = CreateObject("Main Camera");
  mainCamera_->SetPosition({0.0f, 0.0f, -10.0f});
  mainCamera_->AddComponent<Camera>();
}

World::~World() {
  Scope scope(*this);
  tearingDown_ = true;
  // Objects go first, so their OnDisable and OnDestroy hooks still find the services and
  // singletons.
  for (GameObject* root : std::vector<GameObject*>(roots_)) Destroy(root);
  RemoveDestroyed();
  for (auto& r : routines_) {
    if (r.handle) r.handle.destroy();
  }
  routines_.clear();
  // Services go in reverse order of creation: later ones may use earlier ones.
  while (!services_.empty()) services_.pop_back();
  singletons_.clear();
}

// ---------------------------------------------------------------- objects

GameObject* World::NewObject(std::string name, GameObject* parent) {
  uint32_t slotIndex;
  // Freed slots are reused last in, first out. Their generation was raised on removal, so an old
  // handle does not match the new object.
  if (!freeSlots_.empty()) {
    slotIndex = freeSlots_.back();
    freeSlots_.pop_back();
  } else {
    slotIndex = static_cast<uint32_t>(slots_.size());
    slots_.emplace_back();
  }
  Slot& slot = slots_[slotIndex];
  const ObjectId id{slotIndex + 1, slot.generation};
  slot.object.reset(new GameObject(*this, id, std::move(name)));
  GameObject* obj = slot.object.get();
  obj->parent_ = parent;
  if (parent) {
    parent->children_.push_back(obj);
    obj->activeInHierarchy_ = parent->activeInHierarchy_;
  } else {
    roots_.push_back(obj);
  }
  ++liveObjects_;
  return obj;
}

GameObject* World::CreateObject(std::string name, GameObject* parent) { return NewObject(std::move(name), parent); }

GameObject* World::Instantiate(const Template& tmpl, Vec3 position, float rotation, GameObject* parent) {
  Scope scope(*this);
  BeginBuild();
  GameObject* obj = NewObject(tmpl.name, parent);
  obj->template_ = &tmpl;
  obj->SetPosition(position);
  obj->SetRotation(rotation);
  if (tmpl.build) tmpl.build(*obj);
  EndBuild();
  return obj;
}

GameObject* World::BuildObject(std::string name, const std::function<void(GameObject&)>& build, GameObject* parent) {
  Scope scope(*this);
  BeginBuild();
  GameObject* obj = NewObject(std::move(name), parent);
  if (build) build(*obj);
  EndBuild();
  return obj;
}

void World::BeginBuild() { ++buildDepth_; }

void World::EndBuild() {
  // Builds nest: when a build function instantiates another template, the depth drops from 2 to 1
  // and nothing wakes until the outer build brings it to 0.
  if (--buildDepth_ == 0) {
    std::vector<Component*> toAwake;
    // Swapping empties the pending list first, so a build started from an Awake hook collects its
    // own components.
    toAwake.swap(pendingAwake_);
    for (Component* c : toAwake) {
      c->awoken_ = true;
      c->Awake();
    }
    // OnEnable comes in a second pass so that it finds the build's other components already awake;
    // one that an Awake hook destroyed is skipped.
    for (Component* c : toAwake) {
      if (c->owner_->activeInHierarchy_ && !c->destroyed_) c->OnEnable();
    }
  }
}

void World::OnComponentAdded(Component* c, uint8_t hooks) {
  if (hooks & kTickUpdate) updateList_.push_back(c);
  if (hooks & kTickFixedUpdate) fixedList_.push_back(c);
  if (hooks & kTickLateUpdate) lateList_.push_back(c);
  QueueStart(c);
  // Inside a build the component's fields may not be filled in yet, so Awake waits for EndBuild.
  if (buildDepth_ > 0) {
    pendingAwake_.push_back(c);
  } else {
    AwakeAndEnable(c);
  }
}

void World::AwakeAndEnable(Component* c) {
  Scope scope(*this);
  c->awoken_ = true;
  c->Awake();
  if (c->owner_->activeInHierarchy_ && !c->destroyed_) c->OnEnable();
}

void World::Destroy(GameObject* object) {
  if (object == nullptr || object->destroyPending_) return;
  std::vector<GameObject*> stack{object};
  while (!stack.empty()) {
    GameObject* o = stack.back();
    stack.pop_back();
    // Marking the whole subtree now makes RunStarts, RunUpdates and FindRoot pass over it, while
    // Get still returns the objects until they are freed.
    o->destroyPending_ = true;
    for (GameObject* c : o->children_) stack.push_back(c);
  }
  pendingDestroy_.push_back(object);
}

GameObject* World::Get(ObjectId id) const {
  if (id.index == 0 || id.index > slots_.size()) return nullptr;
  const Slot& slot = slots_[id.index - 1];
  // The handle {5, 1} names slot 4; once that object is removed the slot is at generation 2 and
  // the lookup gives null.
  if (slot.generation != id.generation) return nullptr;
  return slot.object.get();
}

GameObject* World::FindRoot(std::string_view name) const {
  for (GameObject* r : roots_) {
    if (r->name() == name && !r->destroyPending_) return r;
  }
  return nullptr;
}

void World::RemoveDestroyed() {
  // Loops because a hook may destroy further objects; they form the next batch in the same call.
  while (!pendingDestroy_.empty()) {
    std::vector<GameObject*> batch;
    batch.swap(pendingDestroy_);
    // Pass 1: hooks, while every object of the batch is still whole.
    std::vector<GameObject*> doomed;
    for (GameObject* root : batch) {
      if (Get(root->id()) != root) continue;
      ForEachSystem(systems_, [&](WorldSystem* s) { s->OnObjectDestroying(*root); });
      std::vector<GameObject*> stack{root};
      while (!stack.empty()) {
        GameObject* o = stack.back();
        stack.pop_back();
        doomed.push_back(o);
        for (GameObject* c : o->children_) stack.push_back(c);
      }
    }
    // OnDisable runs across the whole batch before the first OnDestroy. Components that never woke
    // or sit on an inactive object do not get it.
    for (GameObject* o : doomed) {
      for (auto& c : o->components_) {
        if (c->destroyed_) continue;
        if (c->awoken_ && o->activeInHierarchy_) c->OnDisable();
      }
    }
    for (GameObject* o : doomed) {
      for (auto& c : o->components_) {
        if (c->destroyed_) continue;
        c->destroyed_ = true;
        if (c->awoken_) c->OnDestroy();
      }
    }
    // Pass 2: drop every reference to them, then free them (children before parents).
    listsDirty_ = true;
    CompactLists();
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) RemoveObject(*it);
  }
}

void World::RemoveObject(GameObject* object) {
  const ObjectId id = object->id();
  // Owned coroutines are destroyed while the object still exists, since their locals may refer to
  // it. The entries are only emptied here; RunRoutines erases them.
  for (auto& r : routines_) {
    if (r.handle && r.hasOwner && r.owner == id) {
      r.handle.destroy();
      r.handle = nullptr;
    }
  }
  auto& siblings = object->parent_ ? object->parent_->children_ : roots_;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), object), siblings.end());
  for (GameObject* child : object->children_) child->parent_ = nullptr;
  if (object == mainCamera_) mainCamera_ = nullptr;
  Slot& slot = slots_[id.index - 1];
  slot.object.reset();
  ++slot.generation;
  freeSlots_.push_back(id.index - 1);
  --liveObjects_;
}

void World::CompactLists() {
  if (!listsDirty_) return;
  auto gone = [](Component* c) { return c == nullptr || c->destroyed_; };
  for (auto* list : {&updateList_, &fixedList_, &lateList_, &startQueue_}) {
    list->erase(std::remove_if(list->begin(), list->end(), gone), list->end());
  }
  listsDirty_ = false;
}

// ---------------------------------------------------------------- frame

void World::ReportFailure(const char* hook, const GameObject* object, const char* reason) noexcept {
  try {
    logger_.Error("{} of {} failed: {}", hook, object != nullptr ? object->name() : std::string("the world"), reason);
  } catch (...) {
    // Out of memory while formatting: nothing more can be said.
  }
}

void World::Step(float dt) {
  Scope scope(*this);
  deltaTime_ = dt;
  time_ += dt;
  ++frameCount_;
  inputAxes_.Update(input_, dt);

  ForEachSystem(systems_, [&](WorldSystem* s) { Guarded("BeginFrame", nullptr, [&] { s->BeginFrame(dt); }); });

  fixedAccumulator_ += dt;
  int ticks = 0;
  // A frame of 0.05 s with an empty accumulator runs two ticks and carries about 0.01 s over.
  while (fixedAccumulator_ >= kFixedStep && ticks < kMaxFixedTicksPerFrame) {
    // Repeated for each tick, so a component created in one tick can have its Start before
    // FixedUpdate in the next.
    RunStarts();
    inFixedTick_ = true;
    RunUpdates(fixedList_, kTickFixedUpdate, kFixedStep);
    ForEachSystem(systems_, [&](WorldSystem* s) { Guarded("FixedStep", nullptr, [&] { s->FixedStep(kFixedStep); }); });
    inFixedTick_ = false;
    fixedAccumulator_ -= kFixedStep;
    ++fixedTicks_;
    ++ticks;
  }
  // After a 0.5 s stall, ten ticks spend 0.2 s; the remaining 0.3 s is cut to one step instead of
  // being caught up later.
  if (ticks == kMaxFixedTicksPerFrame) fixedAccumulator_ = std::min(fixedAccumulator_, kFixedStep);

  RunStarts();
  RunUpdates(updateList_, kTickUpdate, dt);
  RunRoutines();
  tweens_.Update(dt);
  RunUpdates(lateList_, kTickLateUpdate, dt);

  RemoveDestroyed();

  ForEachSystem(systems_, [&](WorldSystem* s) { Guarded("EndFrame", nullptr, [&] { s->EndFrame(dt); }); });
}

void World::QueueStart(Component* c) {
  if (c->queuedForStart_ || c->started_ || c->destroyed_) return;
  c->queuedForStart_ = true;
  startQueue_.push_back(c);
}

void World::RunStarts() {
  if (startQueue_.empty()) return;
  std::vector<Component*> queue;
  // Swapped out so that components queued by a Start hook wait for the next RunStarts and do not
  // change the list being walked.
  queue.swap(startQueue_);
  for (Component* c : queue) {
    c->queuedForStart_ = false;
    if (c->destroyed_ || c->started_) continue;
    // An inactive object's components leave the queue; activation queues them again.
    if (!c->owner_->activeInHierarchy_) continue;
    if (!c->awoken_ || c->owner_->destroyPending_) {
      QueueStart(c);
      continue;
    }
    // Set before the call, so a Start that throws is not retried and the component still gets its
    // updates.
    c->started_ = true;
    Guarded("Start", c->owner_, [c] { c->Start(); });
  }
}

void World::RunUpdates(std::vector<Component*>& list, uint8_t hook, float dt) {
  // Components added during the pass wait for the next frame; the list may grow meanwhile.
  const size_t count = list.size();
  for (size_t i = 0; i < count; ++i) {
    Component* c = list[i];
    if (c == nullptr || c->destroyed_ || !c->started_) continue;
    GameObject* o = c->owner_;
    if (!o->activeInHierarchy_ || o->destroyPending_) continue;
    switch (hook) {
      case kTickUpdate: Guarded("Update", o, [c, dt] { c->Update(dt); }); break;
      case kTickFixedUpdate: Guarded("FixedUpdate", o, [c, dt] { c->FixedUpdate(dt); }); break;
      case kTickLateUpdate: Guarded("LateUpdate", o, [c, dt] { c->LateUpdate(dt); }); break;
      default: break;
    }
  }
}

// ---------------------------------------------------------------- routines

std::suspend_always Routine::promise_type::await_transform(WaitSeconds w) {
  // Waiting 2 s from time 10 in frame 300 resumes in the first frame from 301 on whose time is at
  // least 12. `world` must be set by now; StartRoutine does so before the first resume.
  wakeTime = world->time() + w.seconds;
  wakeFrame = world->frameCount() + 1;
  until = nullptr;
  return {};
}

std::suspend_always Routine::promise_type::await_transform(WaitUntil&& w) {
  wakeTime = world->time();
  wakeFrame = world->frameCount() + 1;
  // An empty `ready` leaves `until` empty, and RunRoutines then goes by `wakeTime`, so the routine
  // resumes in the next frame.
  until = std::move(w.ready);
  return {};
}

std::suspend_always Routine::promise_type::await_transform(NextFrame) {
  wakeTime = world->time();
  wakeFrame = world->frameCount() + 1;
  until = nullptr;
  return {};
}

Routine& Routine::operator=(Routine&& o) noexcept {
  if (this != &o) {
    if (handle_) handle_.destroy();
    handle_ = o.handle_;
    o.handle_ = nullptr;
  }
  return *this;
}

Routine::~Routine() {
  if (handle_) handle_.destroy();
}

RoutineId World::StartRoutine(Routine routine, GameObject* owner) {
  // From here the world must destroy the frame itself; the Routine is left empty, so its
  // destructor does nothing.
  Routine::Handle handle = routine.Release();
  if (!handle) return {};
  handle.promise().world = this;
  RoutineEntry entry{RoutineId{nextRoutineId_++}, handle, owner ? owner->id() : ObjectId{}, owner != nullptr};
  // The entry is stored only after the first run, so a routine that never waits is not listed, yet
  // the returned id is still non-zero.
  if (!ResumeRoutine(entry)) {
    handle.destroy();
    return entry.id;
  }
  routines_.push_back(entry);
  return entry.id;
}

void World::StopRoutine(RoutineId id) {
  for (auto& r : routines_) {
    if (r.id == id && r.handle) {
      r.handle.destroy();
      r.handle = nullptr;
    }
  }
}

bool World::ResumeRoutine(RoutineEntry& entry) {
  Scope scope(*this);
  auto& promise = entry.handle.promise();
  entry.handle.resume();
  // The promise stores what the body throws, and the coroutine then stands at its end, so this
  // logs the error and returns false; the caller destroys the frame.
  if (promise.failure) {
    try {
      std::rethrow_exception(promise.failure);
    } catch (const std::exception& e) {
      logger_.Error("routine failed: {}", e.what());
    } catch (...) {
      logger_.Error("routine failed with an unknown error");
    }
    promise.failure = nullptr;
  }
  return !entry.handle.done();
}

void World::RunRoutines() {
  // Routines started during this pass are appended and first tested next frame.
  const size_t count = routines_.size();
  for (size_t i = 0; i < count; ++i) {
    if (!routines_[i].handle) continue;
    auto& promise = routines_[i].handle.promise();
    if (frameCount_ < promise.wakeFrame) continue;
    const bool ready = promise.until ? promise.until() : time_ >= promise.wakeTime;
    if (!ready) continue;
    // A copy, because starting another routine inside this one can move `routines_` and leave a
    // reference dangling.
    RoutineEntry entry = routines_[i];
    const bool alive = ResumeRoutine(entry);
    // The vector may have grown (and moved) while the routine ran.
    if (!alive && routines_[i].handle) {
      // A finished coroutine stays suspended at its end, so its frame has to be destroyed by hand.
      // The entry is erased only after the walk, which keeps the indices valid.
      routines_[i].handle.destroy();
      routines_[i].handle = nullptr;
    }
  }
  routines_.erase(std::remove_if(routines_.begin(), routines_.end(), [](const RoutineEntry& r) { return !r.handle; }),
                  routines_.end());
}

// ---------------------------------------------------------------- systems

void World::AddSystem(WorldSystem* system) {
  // A system already registered keeps its place and is not called twice. The world stores the bare
  // pointer and does not own it.
  if (std::find(systems_.begin(), systems_.end(), system) == systems_.end()) systems_.push_back(system);
}

void World::RemoveSystem(WorldSystem* system) {
  systems_.erase(std::remove(systems_.begin(), systems_.end(), system), systems_.end());
}

}  // namespace skiprock::engine
