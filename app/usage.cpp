/*
 * Prints fixed help text for a rejected command line, and also for a download that ends in
 * kDownloadNoFile.
 */
#include "app/usage.h"

#include "platform/platform.h"

void show_usage() {
    console_text("\nERROR IN COMMAND LINE OPTIONS\n");
    console_text("use: Kivro filename[.hex] [-c=n] [-b=nnnn] [-d=n] [-s=n] [-p=n]\n\n");
    // The defaults below are plain text, so a change to the initial link_settings or to the
    // summary's fallbacks has to be repeated here.
    console_text("Parameter  Description                 Choices                Default\n");
    console_text("---------  -------------------         -----------------      -------\n");
    // This default comes from print_settings_summary; the port field itself starts at 0.
    console_text("-c=n       Com Port                    n=1 or n=2                 1\n");
    console_text("-b=nnnn    Baud Rate                                           9600\n");
    console_text("-d=n       Number of Data Bits         n=7 or n=8;                8\n");
    console_text("-s=n       Number of Stop Bits         n=1 or n=2;                1\n");
    console_text("-p=n       Parity                      n=0 (  No Parity)           \n");
    console_text("                                       n=1 ( Odd Parity)           \n");
    console_text("                                       n=2 (Even Parity)          0\n");
    console_text("-a         ASCII used for downloading BASIC files                                                    ");
}
