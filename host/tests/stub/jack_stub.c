/* A stand-in for the JACK client library that exports every entry point the
 * driver binds except jack_transport_query, so that binding it must fail. No
 * function here is expected to run. */
#include <stddef.h>

void* jack_client_open(const char* name, int options, int* status, ...) { (void)name; (void)options; (void)status; return NULL; }
int jack_client_close(void* client) { (void)client; return 0; }
int jack_set_process_callback(void* client, void* callback, void* argument) { (void)client; (void)callback; (void)argument; return 0; }
int jack_set_sample_rate_callback(void* client, void* callback, void* argument) { (void)client; (void)callback; (void)argument; return 0; }
void jack_on_shutdown(void* client, void* callback, void* argument) { (void)client; (void)callback; (void)argument; }
int jack_activate(void* client) { (void)client; return 0; }
int jack_deactivate(void* client) { (void)client; return 0; }
void* jack_port_register(void* client, const char* name, const char* type, unsigned long flags, unsigned long size) { (void)client; (void)name; (void)type; (void)flags; (void)size; return NULL; }
int jack_port_unregister(void* client, void* port) { (void)client; (void)port; return 0; }
void* jack_port_get_buffer(void* port, unsigned frames) { (void)port; (void)frames; return NULL; }
const char** jack_port_get_connections(const void* port) { (void)port; return NULL; }
unsigned jack_get_sample_rate(void* client) { (void)client; return 0; }
unsigned jack_get_buffer_size(void* client) { (void)client; return 0; }
unsigned jack_port_get_total_latency(void* client, void* port) { (void)client; (void)port; return 0; }
void jack_transport_start(void* client) { (void)client; }
void jack_transport_stop(void* client) { (void)client; }
