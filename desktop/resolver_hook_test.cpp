/*
 * Mounts a root that calls the hook with a counting factory and a child that reads the context,
 * then forces more renders through a tick signal to check that creation happens once and both
 * components see the same outcome.
 */
#include "desktop/resolver_hook.h"

#include <gtest/gtest.h>

#include "tests/support/fake_resolver.h"
#include "ui/hooks.h"
#include "ui/test_dom.h"

namespace twk_desktop {
namespace {

using twk_core::error::AppError;
using twk_core::error::ErrorKind;
using twk_core::resolver::ResolverContext;
using twk_core::resolver::SharedResolver;

// Shared by the test and the components: counts the factory's calls, records the context the root
// and the child received, and exposes the root's signals so the test can set them.
struct Probe {
  ResolverFactory factory;
  int created = 0;
  std::optional<ResolverContext> root_saw;
  std::optional<ResolverContext> child_saw;
  twk_ui::Signal<std::optional<AppError>> error;
  twk_ui::Signal<int> tick;
};

struct Props {
  Probe* probe;
  bool operator==(const Props&) const = default;
};

twk_ui::Node Child(const Props& p) {
  p.probe->child_saw = twk_ui::use_context<ResolverContext>();
  return twk_ui::h("span");
}

twk_ui::Node Root(const Props& p) {
  Probe& probe = *p.probe;
  auto error = twk_ui::use_signal([] { return std::optional<AppError>(); });
  auto tick = twk_ui::use_signal([] { return 0; });
  probe.error = error;
  probe.tick = tick;
  // The factory is wrapped so every call is counted before the test's own factory runs.
  probe.root_saw = init_resolver_hook(error, [&probe] {
    ++probe.created;
    return probe.factory();
  });
  return twk_ui::h("div").text(std::to_string(tick.get())).child(twk_ui::component(Child, Props{&probe}));
}

TEST(ResolverHook, CreatesOnceAndProvidesTheResolver) {
  SharedResolver resolver = twk_test::FakeResolver::create();
  Probe probe;
  probe.factory = [resolver] { return ResolverContext(resolver); };
  twk_ui::TestDom dom;
  dom.mount(Root, Props{&probe});
  probe.tick.set(1);
  dom.run_until_idle();
  EXPECT_EQ(dom.text_content(), "1");  // rendered again
  EXPECT_EQ(probe.created, 1);
  ASSERT_TRUE(probe.root_saw && probe.root_saw->ok());
  EXPECT_EQ(probe.root_saw->value(), resolver);
  ASSERT_TRUE(probe.child_saw && probe.child_saw->ok());
  EXPECT_EQ(probe.child_saw->value(), resolver);
  EXPECT_EQ(probe.error.peek(), std::nullopt);
}

TEST(ResolverHook, ACreationErrorGoesIntoTheErrorSlotAndTheContext) {
  const AppError failure("failed to init system resolver: no name servers", ErrorKind::System);
  Probe probe;
  probe.factory = [failure] { return ResolverContext(failure); };
  twk_ui::TestDom dom;
  dom.mount(Root, Props{&probe});
  EXPECT_EQ(probe.error.peek(), std::optional<AppError>(failure));
  // Dismissed by the user: a later render does not bring it back or try again.
  probe.error.set(std::nullopt);
  probe.tick.set(2);
  dom.run_until_idle();
  EXPECT_EQ(probe.created, 1);
  EXPECT_EQ(probe.error.peek(), std::nullopt);
  ASSERT_TRUE(probe.child_saw && !probe.child_saw->ok());
  EXPECT_EQ(probe.child_saw->error(), failure);
}

}  // namespace
}  // namespace twk_desktop
