// Resource ids of the model folder (the disc project model and its templates).
#pragma once

// Shown when a template type has no usable template.
#define IDS_TEMPLATE_LOAD_FAILED 31623
