// The UI globals without a window, every list model checked against the item-model
// contract while the test runs (binaries that link Qt Test).
#pragma once

#include <gtest/gtest.h>

#include <QStringList>
#include <memory>

#include "ui/model_checks.h"
#include "ui/qt_app.h"
#include "ui/shared_globals.h"

namespace zud::test {

class GlobalsTest : public ::testing::Test {
protected:
    void SetUp() override {
        qt_app();
        globals = std::make_unique<ui::SharedGlobals>();
        checks = std::make_unique<ModelChecks>(*globals);
    }
    void TearDown() override {
        EXPECT_EQ(checks->failures(), QStringList());
        checks.reset();
    }
    ui::DevicesState& devices() { return globals->devices(); }

    std::unique_ptr<ui::SharedGlobals> globals;
    std::unique_ptr<ModelChecks> checks;
};

}  // namespace zud::test
