// Plays one title of a VIDEO_TS folder in libdvdnav the way a player left alone would:
// no button is pressed, stills and waits are skipped. Prints one line per program chain
// that playback enters inside the title, with the blocks it then read,
//   pgc <number> part <part> blocks <count>
// and one last line telling how playback left the title:
//   end vmgm | end menu | end title <number> | end replay | end stop | end limit
// (libdvdread may print its own notices on standard output too.)
// Usage: dvdnav_walk <folder holding VIDEO_TS> <title>
#include <dvdnav/dvdnav.h>
#include <dvdnav/dvdnav_events.h>

#include <cstdio>
#include <cstdlib>
#include <set>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: dvdnav_walk <folder> <title>\n");
        return 2;
    }
    const int title = std::atoi(argv[2]);
    dvdnav_t* nav = nullptr;
    if (dvdnav_open(&nav, argv[1]) != DVDNAV_STATUS_OK) {
        std::fprintf(stderr, "dvdnav_open failed\n");
        return 1;
    }
    if (dvdnav_title_play(nav, title) != DVDNAV_STATUS_OK) {
        std::fprintf(stderr, "dvdnav_title_play: %s\n", dvdnav_err_to_string(nav));
        dvdnav_close(nav);
        return 1;
    }
    uint8_t block[DVD_VIDEO_LB_LEN];
    int pgc = 0, part = 0;
    long blocks = 0;
    const char* end = "limit";
    int otherTitle = 0;
    bool started = false;
    std::set<int> played;
    auto flush = [&] {
        if (pgc) std::printf("pgc %d part %d blocks %ld\n", pgc, part, blocks);
        pgc = 0;
        blocks = 0;
    };
    for (long i = 0; i < 2000000; ++i) {
        int event = 0, length = 0;
        if (dvdnav_get_next_block(nav, block, &event, &length) != DVDNAV_STATUS_OK) {
            end = "error";
            break;
        }
        if (event == DVDNAV_STOP) {
            end = "stop";
            break;
        }
        if (event == DVDNAV_WAIT) dvdnav_wait_skip(nav);
        if (event == DVDNAV_STILL_FRAME) dvdnav_still_skip(nav);
        int32_t t = 0, pgcn = 0, pgn = 0, p = 0;
        if (event == DVDNAV_VTS_CHANGE && started) {
            // Leaving the title domain ends the title, even for command-only program chains
            // that show no cell of their own.
            auto* change = reinterpret_cast<dvdnav_vts_change_event_t*>(block);
            if (change->new_domain != DVD_DOMAIN_VTSTitle) {
                end = change->new_domain == DVD_DOMAIN_VTSMenu ? "menu" : "vmgm";
                break;
            }
        }
        if (event == DVDNAV_CELL_CHANGE) {
            started = true;
            dvdnav_current_title_program(nav, &t, &pgcn, &pgn);
            dvdnav_current_title_info(nav, &t, &p);
            if (t != title) {
                end = "title";
                otherTitle = t;
                break;
            }
            if (pgcn != pgc) {
                // A program chain entered a second time without any press: the title ended
                // and playback came back into it.
                if (played.count(pgcn)) {
                    end = "replay";
                    break;
                }
                played.insert(pgcn);
                flush();
                pgc = pgcn;
                part = p;
            }
        }
        if (event == DVDNAV_BLOCK_OK || event == DVDNAV_NAV_PACKET) ++blocks;
    }
    flush();
    if (otherTitle)
        std::printf("end title %d\n", otherTitle);
    else
        std::printf("end %s\n", end);
    dvdnav_close(nav);
    return 0;
}
