/*
 * Prints the banner, then parses before downloading, because run_download uses the settings and
 * file name that parsing stores; a rejected command line ends with 255.
 */
#include "app/program_entry.h"

#include "app/command_line.h"
#include "app/link_settings.h"
#include "app/run_download.h"
#include "app/usage.h"
#include "platform/platform.h"

int kivro_main(int argc, char** argv) {
    console_text("\nKivro Version 1.00 -- BETA version\n");
    console_text("Free software from the Kivro developers, with no warranty of any kind\n");
    if (parse_command_line(argc, argv, file_name) != 0) {
        show_usage();
        return 255;
    }
    return run_download();
}
