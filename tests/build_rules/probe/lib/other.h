/*
 * Declares the second library function, kept apart from the base one.
 */
#pragma once
int probeOther();
