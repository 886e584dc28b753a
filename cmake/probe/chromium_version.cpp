/*
 * Prints the Chromium version behind Qt WebEngine, without a line end.
 */
#include <QtWebEngineCore/qtwebenginecoreglobal.h>
#include <cstdio>
int main() { std::printf("%s", qWebEngineChromiumVersion()); return 0; }
