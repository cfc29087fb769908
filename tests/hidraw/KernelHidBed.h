#pragma once

// The kernel's side of the maker's USB modules, emulated with umockdev: every
// device plugged into a simulated HID bus shows in the testbed's sysfs as the
// kernel shows it (a "hid" device with HID_ID and a "hidraw" child with its
// device node), and the node's ioctls, reads and writes are answered by that
// simulated device, through a host handle the bed holds on the simulated bus.
// Unplugging the simulated device is a removal uevent, plugging it in an
// add uevent. The code under test opens the nodes through the real hidraw
// backend, in this process or in a program started with PreloadEnvironment.
//
// Every open of a node gets its own copy of each input report, as with the
// kernel. A node's readiness for poll() is a pty (umockdev answers read,
// write and ioctl but not poll): one byte waits in it for every report
// queued for an open that reads, so poll() sees POLLIN while reports wait,
// and the removal hangs the pty up, which poll() reports as POLLHUP. The
// readiness is the node's, not each open's: with two opens reading at once,
// one may find nothing after poll() said there was (its read answers EAGAIN).
//
// The process must run under umockdev's preload library (see CMake); the
// testbed is made once for the process, as the preload reads UMOCKDEV_DIR
// once for every udev monitor it wraps.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class SimulatedHidBus;

namespace hidrawtest {

class KernelHidBed {
public:
    // The bed of this process, made on first use. Null with a message in
    // Failure() when the process does not run under umockdev's preload.
    static KernelHidBed *Get();
    static std::string Failure();

    // Shows the devices of a bus until StopMirroring, which takes them out
    // without uevents: those present now (umockdev sends an add uevent for
    // every device it adds, which reaches only monitors already watching),
    // later ones with their add and remove uevents.
    void Mirror(SimulatedHidBus &bus);
    void StopMirroring();

    // A hidraw node no simulated device answers: of another vendor, or one
    // whose parent "hid" device has no HID_ID. Answers the node path.
    std::string AddForeignDevice(uint16_t vendorId, uint16_t productId);
    std::string AddDeviceWithoutHidId();

    // The node of a simulated device path ("" when not mirrored).
    std::string NodeOf(const std::string &simulatedPath) const;
    // Every node shown now, oldest first.
    std::vector<std::string> Nodes() const;

    // Faults of the node's kernel side, each until cleared with ClearFaults.
    // The next read fails with this errno (EIO: the device failed; ENODEV:
    // it went away before its removal uevent), and so does every read after.
    void FailReads(const std::string &node, int error);
    // Writes take one byte less than they were given.
    void ShortenWrites(const std::string &node);
    // The ioctl (its request number, 0x01 to 0x07 of hidraw) fails with errno.
    void FailIoctl(const std::string &node, unsigned number, int error);
    // HIDIOCGRDESCSIZE answers this size (the descriptor itself is unchanged).
    void ReportDescriptorSize(const std::string &node, int size);
    // The node may not be opened: mode 0000 on the device node (a node
    // whose udev rule is missing); root's own opens are refused only on a
    // thread without the file capabilities (RunWithoutFileCapabilities).
    void DenyAccess(const std::string &node);
    void ClearFaults(const std::string &node);

    // How many reads and writes the node's kernel side answered.
    uint64_t ReadsAnswered(const std::string &node) const;
    uint64_t WritesAnswered(const std::string &node) const;

    // The environment a program started from this process needs to see the
    // bed: "LD_PRELOAD=..." (UMOCKDEV_DIR is already in this process's).
    static std::string PreloadValue();

    struct Impl;

private:
    KernelHidBed();
    std::unique_ptr<Impl> m_impl;
};

// Runs fn on a thread of its own that has dropped the capabilities that let
// root open any file, so that a node's permissions refuse it as they refuse
// a user; waits for it. For a user the thread changes nothing.
void RunWithoutFileCapabilities(const std::function<void()> &fn);

} // namespace hidrawtest
