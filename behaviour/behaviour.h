// The behaviour layers' public face. The subsystem reads a model's behaviour-layer files (info,
// layer, behaviour list, behavior, transitions and animation files, all in one XML-like frame
// with a scanner and an LALR(1) parser per kind), builds one relocatable block per model and runs
// its behaviours on the model library's animation descriptors.
//
// Offered to other folders:
// - the two cache-item kinds: ".layer.xml" items hold a layer object, ".info.xml" items the
//   model block built from a model's info file; their ops records, completion and loaders are
//   declared in frame/world_services.h, where the world registration registers them;
// - the records of the built block and of a running behaviour that the host reads
//   (engine/qsb_records.h, whose layout rules every block of this subsystem follows). The host
//   runs a behaviour through the explicit table of three operations (update, terminate, stop)
//   that every runner template points to; it copies the template's bytes and calls the copy.
// Each item of either kind takes one lock of the module guard when its loader makes it and gives
// it back through ops entry 6 when it dies. Every file name is refused, not cut, when it does not
// fit its limit.
// Everything else is private to this folder: the file frame (qsb_frame.h), the layer object
// (qsb_layer.h), animation objects (qsb_animation.h), behaviour lists (qsb_behaviors.h),
// behaviour definitions with their code trees and compilation (qsb_behavior.h), the compiled
// code and the runner (qsb_code.h), the transitions (qsb_transitions.h), the layer instance
// (qsb_instance.h) and the seam the readers load through (qsb_instance_seam.h), the info object
// (qsb_info.h) and the model block with the item kinds (qsb_model.h).
//
// Messages: parser and scanner texts on the host's message channel, beginning with
// "\r[qsb_<kind>_parse]" or "\r[qsb_<kind>_scan]"; object-level refusals on the error or warning
// channel, often beginning with "<qsb>". Names hold at most 64 characters (63 in files).
// Single thread: the current layer, current instance, current behaviour definition and
// behaviour-list state are module-wide and set only for the length of one read. Running a
// behaviour allocates nothing and keeps no state outside the runner copy, its context and the
// model instance.
#pragma once

#include "engine/qsb_records.h"
#include "frame/world_services.h"
