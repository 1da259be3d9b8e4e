/*
 * Reads two time limits in seconds from the configuration, converts them to milliseconds and hands
 * them to INet as its defaults; a value that fails the checks leaves its limit at the value a
 * fresh Timeouts has.
 */
#include "net/net_settings.h"

#include <cwchar>

#include "store/config.h"

namespace {

DWORD SecondsSetting(const ProgramConfig& config, const wchar_t* name, DWORD fallback) {
    const std::wstring text = config.Setting(name, L"");
    wchar_t* end = nullptr;
    const unsigned long seconds = std::wcstoul(text.c_str(), &end, 10);
    // The parse must stop at the terminator, so "30" gives 30000 and "30s" the fallback.
    if (text.empty() || end == nullptr || *end != L'\0' || seconds == 0 || seconds > 3600) {
        return fallback;
    }
    return static_cast<DWORD>(seconds * 1000);
}

}  // namespace

INet::Timeouts NetworkTimeouts(const ProgramConfig& config) {
    const INet::Timeouts defaults;
    INet::Timeouts timeouts;
    timeouts.connect = SecondsSetting(config, L"connecttimeout", defaults.connect);
    timeouts.receive = SecondsSetting(config, L"receivetimeout", defaults.receive);
    return timeouts;
}

void ApplyNetworkSettings(const ProgramConfig& config) {
    INet::SetDefaultTimeouts(NetworkTimeouts(config));
}
