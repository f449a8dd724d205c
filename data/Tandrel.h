'!TITLE "Tandrel - shared definitions"
' Constants of the Tandrel slave program and of the user extension.
' The global variables 0 to 9 of every type (I, F, D, V, P, J, T, S)
' belong to the slave program; user programs must leave them alone.

' Mailbox layout in the reserved integer variables
#define TDR_REQUEST       I[0]    ' request number written by the remote client
#define TDR_COMMAND       I[1]    ' command code of the pending request
#define TDR_ANSWER        I[2]    ' request number of the last answered request
#define TDR_RESULT        I[3]    ' result code of the last answered request
#define TDR_ARG_INT       I[4]    ' integer argument
#define TDR_ARG_SPEED     F[0]    ' speed argument in percent
#define TDR_ARG_POSE      P[0]    ' pose argument
#define TDR_ARG_JOINT     J[0]    ' joint argument
#define TDR_ARG_TEXT      S[0]    ' text argument

' Command codes
#define TDR_CMD_NONE      0
#define TDR_CMD_MOVE_P    1       ' point-to-point move to TDR_ARG_POSE
#define TDR_CMD_MOVE_L    2       ' linear move to TDR_ARG_POSE
#define TDR_CMD_MOVE_J    3       ' joint move to TDR_ARG_JOINT
#define TDR_CMD_SPEED     4       ' set the internal speed to TDR_ARG_SPEED
#define TDR_CMD_TOOL      5       ' change the current tool to TDR_ARG_INT
#define TDR_CMD_WORK      6       ' change the current work to TDR_ARG_INT
#define TDR_CMD_STOP      9       ' leave the service loop
#define TDR_CMD_USER      100     ' codes from here on go to the user extension

' Result codes
#define TDR_OK            0
#define TDR_ERR_COMMAND   -1      ' command code not known
#define TDR_ERR_ARGUMENT  -2      ' argument out of range

' Service loop timing
#define TDR_IDLE_WAIT     8       ' ms between two looks at the mailbox
