/*
 * Builds the service description for device authorisation and registration on the first call and
 * returns that same string afterwards. The first table gives the actions, the second the state
 * variables their arguments refer to.
 */
#include "platform/kit/PLT_MediaServiceScpds.h"
#include "platform/kit/PLT_ScpdBuilder.h"

const std::string& PLT_MediaServiceScpds::MediaReceiverRegistrar() {
    // A function-local static is built once, even with concurrent first callers, and the returned
    // reference stays valid until static destruction. An argument's third field must name a
    // variable of the second table, so rename both together.
    static const std::string scpd = PLT_ScpdBuilder::Build(
        {
            {"IsAuthorized", {{"DeviceID", true, "A_ARG_TYPE_DeviceID"}, {"Result", false, "A_ARG_TYPE_Result"}}},
            {"RegisterDevice",
             {{"RegistrationReqMsg", true, "A_ARG_TYPE_RegistrationReqMsg"},
              {"RegistrationRespMsg", false, "A_ARG_TYPE_RegistrationRespMsg"}}},
            {"IsValidated", {{"DeviceID", true, "A_ARG_TYPE_DeviceID"}, {"Result", false, "A_ARG_TYPE_Result"}}},
        },
        {
            {"A_ARG_TYPE_DeviceID", "string"},
            {"A_ARG_TYPE_Result", "int"},
            {"A_ARG_TYPE_RegistrationReqMsg", "bin.base64"},
            {"A_ARG_TYPE_RegistrationRespMsg", "bin.base64"},
            {"AuthorizationGrantedUpdateID", "ui4", true, "0"},
            {"AuthorizationDeniedUpdateID", "ui4", true, "0"},
            {"ValidationSucceededUpdateID", "ui4", true, "0"},
            {"ValidationRevokedUpdateID", "ui4", true, "0"},
        });
    return scpd;
}
