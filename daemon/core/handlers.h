// Every handler named by the command table.
#pragma once

// Forwarded rows: adds nothing and returns 0.
int noop_at_handler(char* buffer, int length);

int dr_process_display_string_no(char* buffer, int length);
int dr_process_cimi(char* buffer, int length);
int dr_process_SUD_downmode(char* buffer, int length);
int dr_process_gmm(char* buffer, int length);
int dr_process_cgmm(char* buffer, int length);
int dr_process_gsn(char* buffer, int length);
int dr_process_swver(char* buffer, int length);
int dr_process_serialno(char* buffer, int length);
int dr_process_svc_information_read(char* buffer, int length);
int dr_process_wProtect(char* buffer, int length);
int dr_process_batgetlevel(char* buffer, int length);
int dr_process_fus(char* buffer, int length);
int dr_process_atz(char* buffer, int length);
int dr_process_devconinfo(char* buffer, int length);
int dr_process_size_check(char* buffer, int length);
int dr_process_inittest_no(char* buffer, int length);
int dr_process_reactive(char* buffer, int length);
