#pragma once

#include <string>

#include "platform/messages/Messages.h"

// The application messages broadcast by MessageHandler. They announce events;
// receivers query the core's services again. Where a message names data
// (paths, a name), the post carries an owned copy in WindowMessage::data.
constexpr UINT WM_REPLAY_POSITION = 0x8001;
constexpr UINT WM_CHANNEL_RETIRED = 0x8003;
constexpr UINT WM_CHANNELS_CHANGED = 0x8004;
constexpr UINT WM_LANGUAGE_CHANGED = 0x8005;
constexpr UINT WM_OPEN_FILES = 0x8006;
constexpr UINT WM_CLOSE_FILE = 0x8007;
constexpr UINT WM_OPEN_FILE_NAMES = 0x8008;
constexpr UINT WM_UNIT_DEFAULTS = 0x8009;
constexpr UINT WM_REPLAY_PLAYING = 0x800A;
constexpr UINT WM_REPLAY_FILE_SELECTED = 0x800B;
constexpr UINT WM_OPEN_FILES_LIST = 0x800C;
constexpr UINT WM_TOOL_WINDOW_CLOSED = 0x800D;
constexpr UINT WM_DEVICE_CALIBRATED = 0x800E;
constexpr UINT WM_USB_DEVICE_ARRIVED = 0x800F;
constexpr UINT WM_USB_DEVICE_REMOVED = 0x8010;
constexpr UINT WM_REOPEN_FILES = 0x8011;
constexpr UINT WM_MAIN_RESIZED = 0x8012;
constexpr UINT WM_APPLY_TRIMS = 0x8013;
constexpr UINT WM_CLEAR_TRIMS = 0x8014;
constexpr UINT WM_TOGGLE_CHANNEL_MODE = 0x8016;
constexpr UINT WM_RUN_FOLDER_CHANGED = 0x8018;
constexpr UINT WM_REPLAY_STARTED = 0x8019;
constexpr UINT WM_REPLAY_STOPPED = 0x801A;
constexpr UINT WM_GRAPH_CURSOR = 0x801B;
constexpr UINT WM_DEVICE_LIST_REFRESH = 0x801C;
constexpr UINT WM_SELECT_OPEN_FILE = 0x801D;
constexpr UINT WM_SINGLE_MAP_POSITION = 0x801E;
constexpr UINT WM_LOAD_CONTROL_STATE = 0x801F;
constexpr UINT WM_PENDANT_KEY = 0x8020; // + n, n = 0 to 19
constexpr UINT WM_PENDANT_KEY_LAST = WM_PENDANT_KEY + 19;
constexpr UINT WM_DEVICE_CONFIG_WRITTEN = 0x8040;
constexpr UINT WM_LOOPTRIM_SWITCHED = 0x8041;
constexpr UINT WM_FIRMWARE_UPDATED = 0x8042;
// A graph view's builder thread has built a line: the view takes it in.
constexpr UINT WM_GRAPH_LINES_BUILT = 0x8043;

// The data of WM_REPLAY_FILE_SELECTED: the selected run file's full path and
// its key "RP<n>", the prefix of its replayed channels' names (both code page
// 1252). The gauge view uses the key, the graph and histogram views the path.
struct ReplayFileSelection {
    std::string path;
    std::string key;
};
