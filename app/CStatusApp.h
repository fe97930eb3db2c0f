#pragma once

// The application object: single instance, restoring a running copy, the
// sockets check, the skin choice and the status window's modal run. The
// command-line switches are handled before it exists (app/CommandLine.h).
class CStatusDlg;

class CStatusApp {
public:
    // Runs the program and returns the process's exit code.
    int InitInstance(int& argc, char** argv);

    // The status window's modal run, until it closes.
    static void RunStatusWindow(CStatusDlg& dialog);

    // True when the primary screen has 8 bits per pixel or fewer, or there is
    // no screen. Needs the application object.
    static bool IsLowColourDisplay();
    // True when the default application font is more than 16 pixels high.
    static bool UsesLargeFonts();

    bool m_bLargeFonts = false;
    bool m_bLowColour = false;
};
