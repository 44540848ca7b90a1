// String ids of the names the filter records carry: the image-filter kinds and the
// de-interlace types. The program's resource table holds the texts under these ids.
#pragma once

// Names of the image-filter kinds.
#define IDS_FILTER_COLOR 31539
#define IDS_FILTER_CONTRAST 31540
#define IDS_FILTER_NOISECUT 31518
#define IDS_FILTER_DEINTERLACE 31511
#define IDS_FILTER_SHARPNESS 31530
#define IDS_FILTER_EDGE 31575
#define IDS_FILTER_GHOSTCUT 31576
#define IDS_FILTER_VGHOSTCUT 31580

// Names of the de-interlace types.
#define IDS_DEINTERLACE_ODD 31512
#define IDS_DEINTERLACE_ODD_DOUBLE 31513
#define IDS_DEINTERLACE_EVEN 31514
#define IDS_DEINTERLACE_EVEN_DOUBLE 31515
#define IDS_DEINTERLACE_DOUBLE 31516
