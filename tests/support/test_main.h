#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

namespace tesk::test {

using TestFactory = std::function<std::unique_ptr<QObject>()>;

// Test classes register themselves at static initialisation; the shared main runs them in
// registration order.
std::vector<TestFactory>& registeredTests();

struct TestRegistration {
    explicit TestRegistration(TestFactory factory) {
        registeredTests().push_back(std::move(factory));
    }
};

} // namespace tesk::test

#define TESK_TEST(Class)                                                                           \
    static const ::tesk::test::TestRegistration tesk_test_registration_##Class{                    \
        [] { return std::unique_ptr<QObject>(new Class); }};
