// The emulated PCs as a type list, so that one typed suite runs its cases on
// each: DosHexDownload/Dosbox.* and DosHexDownload/Qemu.* are the same tests
// on DOSBox and on FreeDOS in QEMU, each with a session of its own (a typed
// suite's statics are per type), and each a CTest entry of its own.
#ifndef KIVRO_TESTS_DOS_ON_EACH_EMULATOR_H
#define KIVRO_TESTS_DOS_ON_EACH_EMULATOR_H

#include <gtest/gtest.h>

#include <string>

#include "tests/dos/dos_checks.h"

namespace dos_testing {

template <Emulator kEmulator>
struct On {
    static constexpr Emulator emulator = kEmulator;
};

// The suffix of each typed suite's name: what the CTest entries filter on.
struct EmulatorName {
    template <typename T>
    static std::string GetName(int) {
        return T::emulator == Emulator::qemu ? "Qemu" : "Dosbox";
    }
};

using Emulators = ::testing::Types<On<Emulator::dosbox>, On<Emulator::qemu>>;

}  // namespace dos_testing

#endif
