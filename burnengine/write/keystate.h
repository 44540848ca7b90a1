// Keys held while an operation starts switch on developer diagnostics. The key state comes
// from the platform's window layer when the running program has one; the platform reports
// no key held unless its diagnostics setting is on, and a program without a window layer
// holds no keys.
#pragma once

// Virtual-key codes the diagnostics use ('A'..'Z' and '0'..'9' are their characters).
inline constexpr int kKeyShift = 0x10;
inline constexpr int kKeyControl = 0x11;

bool DiagnosticKeyHeld(int virtualKey);
// Shows a diagnostic message box through the program's window layer (nothing without one).
void DiagnosticMessage(const char* title, const char* text);
// Replaces the key-state source (tests); null restores the platform's.
void SetDiagnosticKeySource(bool (*source)(int virtualKey));
