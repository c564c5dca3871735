// Scene objects: hierarchy, activation hooks, templates, destruction at the end of the frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/engine/world.h"

namespace skiprock::engine {
namespace {

// Logs each hook under its object's name. The tests declare the log before the World, so it
// outlives the components that point to it.
struct Hooks : Component {
  std::vector<std::string>* log;
  explicit Hooks(std::vector<std::string>* l) : log(l) {}
  void Awake() override { log->push_back(gameObject().name() + ".awake"); }
  void Start() override { log->push_back(gameObject().name() + ".start"); }
  void OnEnable() override { log->push_back(gameObject().name() + ".enable"); }
  void OnDisable() override { log->push_back(gameObject().name() + ".disable"); }
  void OnDestroy() override { log->push_back(gameObject().name() + ".destroy"); }
  void Update(float) override { log->push_back(gameObject().name() + ".update"); }
};

TEST(Objects, TemplatesBuildTheWholeTreeBeforeAwake) {
  std::vector<std::string> log;
  Template tmpl{"ball", [&log](GameObject& root) {
                  root.AddComponent<Hooks>(&log);
                  GameObject* child = root.AddChild("pulse");
                  // Switched off before the component is added, so the child receives Awake but no
                  // OnEnable.
                  child->SetActive(false);
                  child->AddComponent<Hooks>(&log);
                  log.push_back("built");
                }};
  World world;
  GameObject* ball = world.Instantiate(tmpl, {3, 4, 0}, 90.0f);
  // "built" comes first because components added inside the template are not woken until the whole
  // tree exists. Both Awake calls then precede the root's OnEnable.
  EXPECT_EQ(log, (std::vector<std::string>{"built", "ball.awake", "pulse.awake", "ball.enable"}));
  EXPECT_EQ(ball->sourceTemplate(), &tmpl);
  EXPECT_EQ(ball->name(), "ball");
  ASSERT_EQ(ball->children().size(), 1u);
  EXPECT_EQ(ball->FindChild("pulse"), ball->children()[0]);
  // The child has no local offset, so it sits at the parent's position whatever the rotation.
  EXPECT_EQ(ball->children()[0]->position(), (Vec3{3, 4, 0}));
  // The id is the 32-bit FNV-1a hash of the name, so it depends on the name and not on this
  // particular Template object.
  EXPECT_EQ(tmpl.Id(), Fnv1a32("ball"));
}

TEST(Objects, ActivationDrivesEnableDisableAndTicks) {
  std::vector<std::string> log;
  World world;
  GameObject* parent = world.CreateObject("p");
  GameObject* child = parent->AddChild("c");
  child->AddComponent<Hooks>(&log);
  // Drops the entries logged during setup, so what follows comes from the activation changes and
  // steps.
  log.clear();

  parent->SetActive(false);
  // Switching off the parent leaves the child's own flag set, so the child comes back with its
  // parent.
  EXPECT_FALSE(child->activeInHierarchy());
  EXPECT_TRUE(child->activeSelf());
  world.Step(0.02f);
  EXPECT_EQ(log, (std::vector<std::string>{"c.disable"})) << "an inactive object neither starts nor ticks";

  log.clear();
  parent->SetActive(true);
  world.Step(0.02f);
  world.Step(0.02f);
  // OnEnable is logged by SetActive itself. Start was held back while the object was inactive and
  // runs once, ahead of the first Update.
  EXPECT_EQ(log, (std::vector<std::string>{"c.enable", "c.start", "c.update", "c.update"}));
}

TEST(Objects, DestructionWaitsForTheEndOfTheFrameAndStaleHandlesDie) {
  std::vector<std::string> log;
  World world;
  GameObject* a = world.CreateObject("a");
  a->AddChild("a1")->AddComponent<Hooks>(&log);
  // The id is saved because lookups after the frame must go through Get, which returns null for a
  // removed object.
  const ObjectId id = a->id();
  const size_t before = world.ObjectCount();

  world.Destroy(a);
  EXPECT_TRUE(a->IsDestroyed());
  EXPECT_EQ(world.Get(id), a) << "still live until the frame ends";
  world.Destroy(a);  // twice is harmless
  world.Step(0.02f);
  EXPECT_EQ(world.Get(id), nullptr);
  // Destroying the parent takes its child along, so two objects are gone.
  EXPECT_EQ(world.ObjectCount(), before - 2);
  EXPECT_EQ(log.back(), "a1.destroy");

  GameObject* b = world.CreateObject("b");  // reuses a freed slot
  EXPECT_NE(b->id(), id);
  EXPECT_EQ(world.Get(id), nullptr) << "a stale handle never reaches the new occupant";
}

TEST(Objects, ChildrenFollowTheirParentsPlacement) {
  World world;
  GameObject* parent = world.CreateObject("parent");
  GameObject* child = parent->AddChild("child");
  child->SetLocalPosition({1, 0, 0});
  parent->SetPosition({10, 5, 0});
  parent->SetRotation(90.0f);
  // The local offset (1, 0) turned by 90 degrees becomes (0, 1), which added to (10, 5) gives (10,
  // 6).
  EXPECT_NEAR(child->position().x, 10.0f, 1e-5f);
  EXPECT_NEAR(child->position().y, 6.0f, 1e-5f);
  EXPECT_FLOAT_EQ(child->rotation(), 90.0f);

  child->SetParent(nullptr);
  EXPECT_NEAR(child->position().y, 6.0f, 1e-5f) << "re-parenting keeps the world placement";
  // A detached child is appended to the end of the root list.
  EXPECT_EQ(world.roots().back(), child);
}

TEST(Objects, ChildOrderIsCreationOrder) {
  World world;
  GameObject* root = world.CreateObject("bricks");
  for (int i = 0; i < 5; ++i) root->AddChild("brick" + std::to_string(i));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(root->children()[i]->name(), "brick" + std::to_string(i));
}

}  // namespace
}  // namespace skiprock::engine
