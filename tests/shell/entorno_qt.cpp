// One QApplication for the whole test program (offscreen).

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include <QApplication>

namespace {

class EntornoQt : public ::testing::Environment {
public:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        aplicacion_ = std::make_unique<QApplication>(argc_, argv_);
        QApplication::setQuitOnLastWindowClosed(false);
    }
    void TearDown() override { aplicacion_.reset(); }

private:
    int argc_ = 1;
    char nombre_[32] = "koltra_tests_shell";
    char* argv_[2] = {nombre_, nullptr};
    std::unique_ptr<QApplication> aplicacion_;
};

[[maybe_unused]] const auto* const registro = ::testing::AddGlobalTestEnvironment(new EntornoQt);

}  // namespace
