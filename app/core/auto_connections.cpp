/*
 * Defines the constructor, which ignores its arguments; members keep their declared defaults.
 */
#include "auto_connections.h"

auto_connections::auto_connections(gimbal_control *, tavrin_widget *, could_connect_widget *) {}
