// Whether the program runs under Wine rather than Windows: for the few
// places where Wine's own ways need meeting (its console, its COM ports).
#ifndef KIVRO_PLATFORM_HOST_WINDOWS_UNDER_WINE_H
#define KIVRO_PLATFORM_HOST_WINDOWS_UNDER_WINE_H

namespace host {

bool under_wine();

}  // namespace host

#endif
