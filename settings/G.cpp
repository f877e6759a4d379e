/*
 * Defines the single process-wide state record, value-initialized so every field starts zero or
 * false.
 */
#include "settings/G.h"

G_STRUCT_tag G_STRUCT = {};
