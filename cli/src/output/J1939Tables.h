#pragma once

// What `dtcs` and `nodes` write: their rows in the three styles.
//
// dtcs
//   JSON  {"iface":"can0","sa":0,"message":"DM1","spn":191,"spn_name":null,"fmi":9,
//          "fmi_text":"abnormal update rate","oc":8,"cm":0,"messages":3,"first":"000.297948",
//          "last":"002.298102",
//          "lamps":{"mil":"on","red_stop":"off","amber_warning":"off","protect":"not available"}}
//   CSV   iface,sa,message,spn,spn_name,fmi,fmi_text,oc,cm,messages,first,last,mil,red_stop,
//         amber_warning,protect
//   text  an aligned table, the FMI's text last, then with DBC files the SPN's name
//   (spn_name: the name DBC files give the SPN, dbc/DbcCatalog.h; null without one)
// nodes
//   JSON  {"iface":"can0","sa":0,"frames":1234,"pgns":40,"first":"...","last":"...","claims":1,
//          "name":"...",...,"arbitrary_address_capable":true,"cannot_claim":false,
//          "preferred_function":null,"conflict":false}
//         (the NAME of the last claim as output/Decoded.h writes it; null when none;
//         preferred_function: the function of the address as a preferred address
//         when the source never claimed, NodeTable::PreferredFunction; conflict:
//         different NAMEs claimed the address)
//   CSV   the same columns
//   text  an aligned table, the function and manufacturer last, or the
//         preferred address's function marked "(preferred address)"; a conflict
//         is said after them
//
// A missing value is null in JSON, an empty CSV field and "-" in the table.

#include "analysis/Dtcs.h"
#include "analysis/Nodes.h"
#include "output/Records.h"
#include "text/OutputBuffer.h"

namespace varnock::cli {

namespace dbc {
class Catalog;
}

// `spnNames`: the DBC files of --dbc, or null.
void WriteDtcs(OutputBuffer& out, OutputStyle style, const DtcTable& table,
               const dbc::Catalog* spnNames = nullptr);
void WriteNodes(OutputBuffer& out, OutputStyle style, const NodeTable& table);

}  // namespace varnock::cli
