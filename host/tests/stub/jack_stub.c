/* Stand-ins for the JACK client library, built twice from this source:
 * - plain, it exports every entry point the driver binds except
 *   jack_transport_query, so that binding it must fail; no function here is
 *   expected to run;
 * - with ZT_JACK_STUB_RECORDS, it is complete and has no server to reach:
 *   every jack_client_open fails after reporting it through the library's
 *   error function (standard error unless one is set), and records the
 *   options it was given for the test to read. */
#include <stddef.h>
#include <stdio.h>

#ifdef ZT_JACK_STUB_RECORDS
int zt_jack_stub_options[8];
int zt_jack_stub_opens = 0;

static void (*error_function)(const char*) = NULL;

void jack_set_error_function(void (*function)(const char*)) { error_function = function; }
void jack_set_info_function(void (*function)(const char*)) { (void)function; }

void* jack_client_open(const char* name, int options, int* status, ...)
{
    (void)name;
    (void)status;
    if (zt_jack_stub_opens < 8)
        zt_jack_stub_options[zt_jack_stub_opens] = options;
    ++zt_jack_stub_opens;
    if (error_function != NULL)
        error_function("jack server is not running or cannot be started");
    else
        fprintf(stderr, "jack server is not running or cannot be started\n");
    return NULL;
}
int jack_transport_query(const void* client, void* position) { (void)client; (void)position; return 0; }
#else
void* jack_client_open(const char* name, int options, int* status, ...) { (void)name; (void)options; (void)status; return NULL; }
#endif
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
