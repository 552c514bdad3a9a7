#pragma once

// The start-up progress marks written to logs.txt. They are terse on purpose: support reads them
// in the order they appear to see how far a start got.
namespace tesk::marks {

// setUpServices
inline constexpr char kLoggersCreated[] = "SDpgc";  // loggers stand, preferences load next
inline constexpr char kPreferencesLoaded[] = "RSc"; // the preference store is loaded
inline constexpr char kServicesReady[] = "Iarc";    // every registered service is ready

// startApp
inline constexpr char kServicesSetUp[] = "Ssc";       // setUpServices finished
inline constexpr char kClipboardRead[] = "GCdic";     // the clipboard attribution was read
inline constexpr char kWindowManagerReady[] = "WI";   // the main window exists
inline constexpr char kFirstSchemeStarted[] = "Frc";  // "tesk" registration started
inline constexpr char kSecondSchemeStarted[] = "Src"; // "tesk-win" registration started
inline constexpr char kSchemesStarted[] = "Brc";      // both registrations under way
inline constexpr char kRootStarting[] = "Str()";      // the root view is about to run
inline constexpr char kRootRunning[] = "r()e";        // the root view runs

// The launch, after the first window
inline constexpr char kConsentShown[] = "Ppsc";     // the privacy consent dialog is on screen
inline constexpr char kFirstScreenShown[] = "Gtfs"; // the launch opened its first screen

} // namespace tesk::marks
