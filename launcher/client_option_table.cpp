#include "options.h"

namespace {

constexpr OptionRecord option(const char* shortName, const char* longName, bool takesValue,
                              int32_t targetMask, const char* description) {
    OptionRecord r{};
    r.shortName = shortName;
    r.longName = longName;
    r.takesValue = takesValue;
    r.targetMask = targetMask;
    r.description = description;
    return r;
}

constexpr bool kValue = true;
constexpr bool kFlag = false;

}  // namespace

// Lookups return the first match, so the order matters: "-a" means "app",
// never "application", and a lone dash (the empty name) reaches "dc" through
// its empty long name.
extern const OptionRecord kClientOptionTable[] = {
    option("dc", "", kFlag, TARGET_LAUNCHER, "Launch the Vezuva Riruvu."),
    option("", "nostart", kFlag, TARGET_LAUNCHER, "Do not launch the Vezuva Riruvu. (debug)"),
    option("", "config", kValue, TARGET_PORTAL_CLIENT,
           "Specifies the configuration file that the Vezuva Riruvu should use."),
    option("", "portal", kValue, TARGET_PORTAL_CLIENT,
           "Specifies the Portal to which the Vezuva Riruvu should connect."),
    option("", "portalport", kValue, TARGET_PORTAL_CLIENT,
           "Specifies the port on which the Portal communicates with the Vezuva Riruvu."),
    option("", "register", kFlag, TARGET_PORTAL_CLIENT,
           "Specifies that a host is being registered."),
    option("", "socketport", kValue, TARGET_PORTAL_CLIENT,
           "Specifies the port on which the Vezuva Riruvu communicates with the Webstarter."),
    option("", "setup", kFlag, TARGET_PORTAL_CLIENT,
           "Specifies that the Vezuva Riruvu is being run after a host setup."),
    option("h", "host", kValue, TARGET_NATIVE_CLIENT,
           "The argument flag that indicates which host to connect to."),
    option("u", "user", kValue, TARGET_NATIVE_CLIENT,
           "The argument flag that indicates we are to run using the given username."),
    option("p", "password", kValue, TARGET_NATIVE_CLIENT,
           "The argument flag that indicates we are to run with a given password."),
    option("pec", "", kValue, TARGET_NATIVE_CLIENT, "User credentials."),
    option("", "sessionID", kValue, TARGET_NATIVE_CLIENT, "Specifies the session identifier."),
    option("", "authority", kValue, TARGET_NATIVE_CLIENT,
           "Identifies the provider of the credentials."),
    option("", "credentials", kValue, TARGET_NATIVE_CLIENT,
           "Specifies the credentials that are required to connect to the session."),
    option("c", "compression", kFlag, TARGET_NATIVE_CLIENT,
           "The argument flag that indicates we are to run using compression."),
    option("hp", "HostPort", kValue, TARGET_NATIVE_CLIENT,
           "The argument flag that indicates which host port to connect on."),
    option("nc", "", kFlag, TARGET_NATIVE_CLIENT,
           "The argument flag that indicates we are to run using no compression."),
    option("", "record", kFlag, TARGET_NATIVE_CLIENT,
           "The argument flag that indicates we are to record a session."),
    option("", "play", kFlag, TARGET_NATIVE_CLIENT,
           "The argument flag that indicates we are to playback a recorded session."),
    // A flag, although the text speaks of a number.
    option("", "repeat", kFlag, TARGET_NATIVE_CLIENT,
           "The argument flag that indicates the number of times the recorded session should be "
           "repeated. -play must also be specified if this argument is specified."),
    option("i", "", kFlag, TARGET_NATIVE_CLIENT, ""),
    option("s", "IsSharedSession", kFlag, TARGET_NATIVE_CLIENT,
           "The argument flag that indicates we are to run using a shared session."),
    option("ac", "AutoConfigPrinters", kValue, TARGET_NATIVE_CLIENT,
           "The argument flag that indicates which printers are installed on startup."),
    option("kb", "keyboard", kValue, TARGET_NATIVE_CLIENT,
           "The argument flag that indicates the keyboard layout text that will be used to load "
           "the proper keyboard layout/IME."),
    option("bc", "", kFlag, TARGET_NATIVE_CLIENT,
           "Indicates whether or not batching should be used to optimize certain groups of "
           "graphical calls."),
    option("st", "", kFlag, TARGET_NATIVE_CLIENT,
           "Indicates whether or not the server throttle should be used."),
    option("mm", "MultiMonitor", kFlag, TARGET_NATIVE_CLIENT,
           "The argument flag that indicates we are to run using all monitors."),
    option("fb", "", kFlag, TARGET_NATIVE_CLIENT,
           "Whether or not a frame buffer should be used on the server."),
    option("lz", "", kFlag, TARGET_NATIVE_CLIENT,
           "Indicates if Lempel-Ziv-Welch compression should be used when sending bitmaps or not."),
    option("cbs", "", kFlag, TARGET_NATIVE_CLIENT,
           "Indicates if the client backingstore should be used."),
    // A flag, although the text speaks of a number.
    option("mx", "", kFlag, TARGET_NATIVE_CLIENT,
           "Indicates the maximum color depth, in bits-per-pixel, that should be used."),
    option("md", "", kFlag, TARGET_NATIVE_CLIENT,
           "Indicates if MD5 storage should be used with bitmaps."),
    option("qt", "", kFlag, TARGET_NATIVE_CLIENT,
           "Indicates if color data should be quantized or left as-is. (true color)"),
    option("so", "", kFlag, TARGET_NATIVE_CLIENT,
           "Indicates if drawing should be done only to the screen or to loose windows."),
    option("ss", "", kFlag, TARGET_NATIVE_CLIENT,
           "Indicates if the server should send graphical inforation in a 'screenscrape' fashion "
           "or a raster fashion."),
    option("cw", "", kFlag, TARGET_NATIVE_CLIENT,
           "Indicates if the server should try to contain windows."),
    option("f", "clientframe", kFlag, TARGET_NATIVE_CLIENT,
           "The argument flag that indicates we are to run inside a frame window."),
    option("a", "app", kValue, TARGET_NATIVE_CLIENT,
           "The argument flag that indicates we are to run a specific application."),
    option("a", "application", kValue, TARGET_NATIVE_CLIENT,
           "The argument flag that indicates we are to run a specific application."),
    option("r", "args", kValue, TARGET_NATIVE_CLIENT,
           "The argument flag that indicates we are to run the application with specific "
           "arguments."),
};

static_assert(sizeof(kClientOptionTable) / sizeof(kClientOptionTable[0]) == kClientOptionCount,
              "Webstarter has 41 options");
