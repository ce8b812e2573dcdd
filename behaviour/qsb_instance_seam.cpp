/*
 * Keeps one borrowed global pointer, null until set and never freed here.
 */
#include "behaviour/qsb_instance_seam.h"

namespace {
qsb_instance_seam_t* current_instance = nullptr;
}

qsb_instance_seam_t* qsb_current_instance() { return current_instance; }
void qsb_set_current_instance(qsb_instance_seam_t* instance) { current_instance = instance; }
